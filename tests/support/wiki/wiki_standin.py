#!/usr/bin/python3
"""A stand-in for a MediaWiki wiki that speaks the action API login exchange.

Run it with the system Python (standard library only):

    /usr/bin/python3 wiki_standin.py [--port 0] [--path /w/api.php]
        [--db talewiki] [--account alice:secret ...] [--framing close]

It listens on 127.0.0.1 and prints the port it listens on as the first line
of standard output. One event loop serves every connection, so thousands of
sign-ins may wait on it at once (slow and silent modes) without a thread
each. It exits when its standard input reaches end of file, so
a test that dies without stopping it does not leave it behind; it also exits
on SIGTERM.

The API path answers POST requests (form-encoded, as PHP reads them: "+" is
a space) the way MediaWiki 1.39 answers action=login, always with status 200:
  - no "lgname" or "lgpassword": an "error" object, code "missingparam";
  - no "lgtoken": "NeedToken" with a fresh token ending in "+\\" and a session
    cookie named after the wiki's database name ("talewiki_session");
  - a token but no known session cookie: "Failed" (the session was lost);
  - a token that is not the session's: "WrongToken";
  - a user name or password that matches no --account: "Failed" with a
    "reason";
  - otherwise "Success" with the deprecation warning of main-account login.
A session serves one second step only.

GET /wiki/{id} answers a small HTML page headed with the id (percent-decoded),
so that links to a page's address (the site's view.pageURL) lead somewhere.

Control requests, so that one instance serves a whole test suite:
  POST /control   form fields, all optional:
      mode     normal | slow | silent | garbage | error | raw | needtoken-twice
               | redirect
               slow: normal answers, each after "delay" seconds;
               silent: reads login requests and never answers them;
               garbage: an HTML page instead of JSON;
               error: an "error" object (code readapidenied);
               raw: the "body" field, verbatim, as every login answer;
               needtoken-twice: the second step answers NeedToken again;
               redirect: status 302 to the "location" field, with a short
               HTML page, as a wiki that moved answers.
      delay    seconds (decimal) for mode slow
      body     the answer for mode raw
      location the Location header for mode redirect
      framing  close (HTTP/1.0 style, no Content-Length, the answer ends when
               the connection closes) | length (Content-Length, keep-alive)
               | chunked (HTTP/1.1 chunked)
      db       the wiki's database name, which names the session cookie
    Every control request also clears the record of login requests.
    Answers {"ok": true}, or status 400 with {"ok": false, "why": ...}.
  GET /stats  answers JSON:
      {"logins": <login requests seen>,
       "requests": [{"target": request target, "user_agent": ...,
                     "content_type": ..., "cookie": Cookie header or "",
                     "params": [[name, value], ...] without lgpassword,
                     "issued_token": token sent in the answer or "",
                     "issued_cookie": "name=value" set in the answer or ""},
                    ...]}
"""

import argparse
import asyncio
import html
import http
import json
import os
import secrets
import signal
import sys
import threading
import urllib.parse

DEPRECATION = (
    'Main-account login via "action=login" is deprecated and may stop working '
    'without warning. To continue login with "action=login", see '
    '[[Special:BotPasswords]]. To safely continue using main-account login, '
    'see "action=clientlogin".')

GARBAGE = (b"<!DOCTYPE html>\n<html><head><title>Internal error</title></head>"
           b"<body><p>[a1b2c3] Fatal exception of type Error</p></body></html>\n")

MOVED = (b"<!DOCTYPE html>\n<html><head><title>302 Found</title></head>"
         b"<body><p>The document has moved.</p></body></html>\n")

MODES = {"normal", "slow", "silent", "garbage", "error", "raw", "needtoken-twice",
         "redirect"}
FRAMINGS = {"close", "length", "chunked"}

# A raw reply set through /control may be large (a test of oversized
# replies sends megabytes); anything beyond this is not a test's.
MAX_BODY = 64 << 20


class Wiki:
    """The state that control requests change and login requests read. One
    event loop runs every handler, so it needs no lock."""

    def __init__(self, accounts, db, framing, api_path):
        self.accounts = accounts
        self.db = db
        self.framing = framing
        self.api_path = api_path
        self.mode = "normal"
        self.delay = 0.0
        self.raw = b""
        self.location = ""
        self.sessions = {}  # session id -> login token
        self.requests = []
        self.next_user_id = 1

    def snapshot(self):
        return {"mode": self.mode, "delay": self.delay, "raw": self.raw,
                "framing": self.framing, "db": self.db, "location": self.location}


class BadRequest(Exception):
    pass


class Request:
    def __init__(self, method, target, version, headers, body):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # lower-case name -> first value
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def wants_close(self):
        connection = self.header("Connection").lower()
        if self.version == "HTTP/1.0":
            return connection != "keep-alive"
        return connection == "close"


async def read_request(reader, writer):
    """The next request on the connection, or None at a clean end."""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError as e:
        if not e.partial.strip():
            return None
        raise BadRequest("truncated request head")
    except asyncio.LimitOverrunError:
        raise BadRequest("request head too large")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise BadRequest("bad request line")
    headers = {}
    for line in lines[1:]:
        if not line:
            continue
        name, sep, value = line.partition(":")
        if not sep:
            raise BadRequest("bad header line")
        headers.setdefault(name.strip().lower(), value.strip())
    try:
        length = int(headers.get("content-length") or 0)
    except ValueError:
        raise BadRequest("bad Content-Length")
    if length < 0 or length > MAX_BODY:
        raise BadRequest("bad Content-Length")
    if length and headers.get("expect", "").lower() == "100-continue":
        writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
    body = await reader.readexactly(length) if length else b""
    return Request(parts[0], parts[1], parts[2], headers, body)


class Connection:
    def __init__(self, wiki, reader, writer):
        self.wiki = wiki
        self.reader = reader
        self.writer = writer
        self.request = None
        self.close = False  # set by an answer that ends the connection

    async def serve(self):
        try:
            while not self.close:
                self.request = await read_request(self.reader, self.writer)
                if self.request is None:
                    break
                self.close = self.request.wants_close()
                if self.request.method == "GET":
                    self.get()
                elif self.request.method == "POST":
                    await self.post()
                else:
                    self.send_json({"ok": False, "why": "method not allowed"}, status=405)
                await self.writer.drain()
        except BadRequest as e:
            self.close = True
            self.send_json({"ok": False, "why": str(e)}, status=400)
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            try:
                await self.writer.drain()
            except ConnectionError:
                pass
            self.writer.close()

    # --- plumbing -------------------------------------------------------

    def send(self, body, framing, cookies=(), status=200, headers=()):
        reason = http.HTTPStatus(status).phrase
        head = list(headers) or ["Content-Type: application/json; charset=utf-8"]
        head += ["Cache-Control: private, must-revalidate, max-age=0"]
        head += ["Set-Cookie: " + c for c in cookies]
        if framing == "close":
            self.close = True
            lines = ["HTTP/1.0 %d %s" % (status, reason)]
            lines += head + ["Connection: close"]
            self.writer.write(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
        elif framing == "length":
            lines = ["HTTP/1.1 %d %s" % (status, reason)]
            lines += head + ["Content-Length: %d" % len(body)]
            self.writer.write(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
        else:
            lines = ["HTTP/1.1 %d %s" % (status, reason)]
            lines += head + ["Transfer-Encoding: chunked"]
            out = ("\r\n".join(lines) + "\r\n\r\n").encode()
            half = len(body) // 2
            for chunk in (body[:half], body[half:]):
                if chunk:
                    out += b"%x\r\n" % len(chunk) + chunk + b"\r\n"
            self.writer.write(out + b"0\r\n\r\n")

    def send_json(self, value, framing="length", cookies=(), status=200):
        self.send(json.dumps(value).encode(), framing, cookies, status)

    # --- routes ---------------------------------------------------------

    def get(self):
        path = urllib.parse.urlsplit(self.request.target).path
        if path == "/stats":
            wiki = self.wiki
            self.send_json({"logins": len(wiki.requests), "requests": wiki.requests})
        elif path == self.wiki.api_path:
            # MediaWiki answers a GET of action=login with an error object.
            self.send_json({"error": {"code": "mustpostparams",
                                      "info": "The following parameters were "
                                              "found in the query string, but "
                                              "must be in the POST body: "
                                              "lgpassword."}})
        elif path.startswith("/wiki/") and len(path) > len("/wiki/"):
            self.send_page(urllib.parse.unquote(path[len("/wiki/"):]))
        else:
            self.send_json({"ok": False, "why": "not found"}, status=404)

    def send_page(self, page_id):
        """A small article page, so that links to a page's address answer."""
        title = html.escape(page_id)
        body = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                "<title>%s</title><link rel=\"icon\" href=\"data:,\"></head><body><h1 id=\"page-id\">%s</h1>"
                "<p>The stand-in wiki's page for this id.</p></body></html>\n" % (title, title))
        self.send(body.encode(), "length", headers=["Content-Type: text/html; charset=utf-8"])

    async def post(self):
        path = urllib.parse.urlsplit(self.request.target).path
        if path == "/control":
            self.control(self.request.body)
        elif path == self.wiki.api_path:
            await self.login(self.request.body)
        else:
            self.send_json({"ok": False, "why": "not found"}, status=404)

    def control(self, body):
        form = urllib.parse.parse_qs(body.decode("latin-1"),
                                     keep_blank_values=True, encoding="latin-1")
        wiki = self.wiki
        if "mode" in form:
            if form["mode"][0] not in MODES:
                return self.send_json({"ok": False, "why": "unknown mode"},
                                      status=400)
            wiki.mode = form["mode"][0]
        if "framing" in form:
            if form["framing"][0] not in FRAMINGS:
                return self.send_json({"ok": False, "why": "unknown framing"},
                                      status=400)
            wiki.framing = form["framing"][0]
        if "delay" in form:
            wiki.delay = float(form["delay"][0])
        if "body" in form:
            wiki.raw = form["body"][0].encode("latin-1")
        if "db" in form:
            wiki.db = form["db"][0]
        if "location" in form:
            wiki.location = form["location"][0]
        wiki.requests = []
        self.send_json({"ok": True})

    async def login(self, body):
        wiki = self.wiki
        state = wiki.snapshot()
        # PHP's form decoding: "+" is a space, so an unencoded token breaks.
        params = urllib.parse.parse_qsl(body.decode("utf-8", "replace"),
                                        keep_blank_values=True)
        record = {
            "target": self.request.target,
            "user_agent": self.request.header("User-Agent"),
            "content_type": self.request.header("Content-Type"),
            "cookie": self.request.header("Cookie"),
            "params": [[k, v] for k, v in params if k != "lgpassword"],
            "issued_token": "",
            "issued_cookie": "",
        }
        wiki.requests.append(record)

        mode = state["mode"]
        if mode == "silent":
            return await self.hold()
        if mode == "slow":
            await asyncio.sleep(state["delay"])
        if mode == "garbage":
            return self.send(GARBAGE, state["framing"])
        if mode == "raw":
            return self.send(state["raw"], state["framing"])
        if mode == "redirect":
            return self.send(MOVED, state["framing"], status=302, headers=[
                "Content-Type: text/html; charset=utf-8",
                "Location: " + state["location"]])
        if mode == "error":
            return self.send_json({
                "error": {"code": "readapidenied",
                          "info": "You need read permission to use this module.",
                          "*": "See /w/api.php for API usage."},
                "servedby": "standin"}, state["framing"])

        form = {}
        for k, v in params:
            form.setdefault(k, v)
        for name in ("lgname", "lgpassword"):
            if name not in form:
                return self.send_json({
                    "error": {"code": "missingparam",
                              "info": 'The "%s" parameter must be set.' % name,
                              "*": "See /w/api.php for API usage."},
                    "servedby": "standin"}, state["framing"])

        cookie_name = state["db"] + "_session"
        second_need = mode == "needtoken-twice" and self.known_session(cookie_name)
        if "lgtoken" not in form or second_need:
            session = secrets.token_hex(16)
            token = secrets.token_hex(20) + "+\\"
            wiki.sessions[session] = token
            record["issued_token"] = token
            record["issued_cookie"] = cookie_name + "=" + session
            cookie = "%s=%s; path=/; HttpOnly" % (cookie_name, session)
            return self.send_json({"login": {"result": "NeedToken", "token": token}},
                                  state["framing"], cookies=[cookie])

        session = self.cookie(cookie_name)
        expected = wiki.sessions.pop(session, None) if session else None
        if expected is None:
            return self.send_json({"login": {
                "result": "Failed",
                "reason": "Unable to continue login. Your session most likely "
                          "timed out."}}, state["framing"])
        if form["lgtoken"] != expected:
            return self.send_json({"login": {"result": "WrongToken"}}, state["framing"])
        name = form["lgname"]
        if wiki.accounts.get(name) != form["lgpassword"]:
            return self.send_json({"login": {
                "result": "Failed",
                "reason": "Incorrect username or password entered. Please try "
                          "again."}}, state["framing"])
        user_id = wiki.next_user_id
        wiki.next_user_id += 1
        self.send_json({
            "warnings": {"main": {"*": "Subscribe to the mediawiki-api-announce "
                                       "mailing list for notice of API "
                                       "deprecations and breaking changes."},
                         "login": {"*": DEPRECATION}},
            "login": {"result": "Success", "lguserid": user_id, "lgusername": name},
        }, state["framing"], cookies=[
            "%sUserID=%d; path=/; HttpOnly" % (state["db"], user_id),
            "%sUserName=%s; path=/; HttpOnly" % (state["db"], urllib.parse.quote(name)),
        ])

    def cookie(self, name):
        for part in self.request.header("Cookie").split(";"):
            key, _, value = part.strip().partition("=")
            if key == name:
                return value
        return None

    def known_session(self, name):
        session = self.cookie(name)
        return session is not None and session in self.wiki.sessions

    async def hold(self):
        # Keep the connection open without answering until the client gives
        # up, so the client's own timeout is what ends the exchange.
        self.close = True
        try:
            async with asyncio.timeout(300):
                while await self.reader.read(4096):
                    pass
        except (TimeoutError, ConnectionError):
            pass


async def serve(wiki, port):
    async def connected(reader, writer):
        await Connection(wiki, reader, writer).serve()

    # A deep backlog: a test may open thousands of connections at once.
    server = await asyncio.start_server(connected, "127.0.0.1", port,
                                        backlog=4096, reuse_address=True)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description="MediaWiki login stand-in")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--path", default="/w/api.php")
    parser.add_argument("--db", default="talewiki")
    parser.add_argument("--framing", choices=sorted(FRAMINGS), default="close")
    parser.add_argument("--account", action="append", default=[],
                        help="name:password, repeatable")
    args = parser.parse_args()

    accounts = {}
    for account in args.account:
        name, sep, password = account.partition(":")
        if not sep:
            parser.error("--account wants name:password")
        accounts[name] = password

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    asyncio.run(serve(Wiki(accounts, args.db, args.framing, args.path), args.port))


if __name__ == "__main__":
    main()
