#!/usr/bin/python3
"""A MediaWiki stand-in for the wait benchmarks: the action=login exchange
over HTTP/1.1, on one asyncio loop, so that thousands of sign-ins can wait
on it at once.

    wiki.py [--delay SECONDS] [--silent] [--password SECRET]
            [--path /w/api.php] [--db talewiki]

Listens on a free loopback port and prints "port N" once it listens. Every
account name is known; its password is SECRET ("secret" unless given).

POST PATH (form-encoded, "+" a space, as PHP reads it) answers as MediaWiki
answers action=login, with status 200, each answer after --delay seconds:
  - no "lgtoken": "NeedToken" with a fresh token ending in "+\\" and the
    session cookie "<db>_session";
  - a token but no known session cookie: "Failed" (session lost), a token
    that is not the session's: "WrongToken", a wrong password: "Failed";
  - otherwise "Success" with the UserID and UserName cookies.
A session serves one second step only. With --silent every login request is
read and never answered: the connection is held until the client leaves.
Connections are kept alive unless the client asks to close.

GET /stats answers JSON: {"requests": login requests read, "answered": ...,
"successes": ..., "open": connections open now, "most_open": the most open
at once}.
"""

import argparse
import asyncio
import json
import secrets
import urllib.parse


class Wiki:
    def __init__(self, args):
        self.args = args
        self.sessions = {}  # session id -> token
        self.stats = {"requests": 0, "answered": 0, "successes": 0, "open": 0, "most_open": 0}
        self.next_user_id = 1

    async def serve(self, reader, writer):
        self.stats["open"] += 1
        self.stats["most_open"] = max(self.stats["most_open"], self.stats["open"])
        try:
            while await self.one_request(reader, writer):
                pass
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        finally:
            self.stats["open"] -= 1
            writer.close()

    async def one_request(self, reader, writer):
        head = await reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            name, sep, value = line.partition(":")
            if sep:
                headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length") or 0)
        body = await reader.readexactly(length) if length > 0 else b""
        keep = headers.get("connection", "").lower() != "close"
        path = urllib.parse.urlsplit(target).path

        if method == "GET" and path == "/stats":
            await self.send(writer, json.dumps(self.stats).encode(), [], keep)
        elif method == "POST" and path == self.args.path:
            self.stats["requests"] += 1
            if self.args.silent:
                await reader.read()  # until the client gives up
                return False
            if self.args.delay > 0:
                await asyncio.sleep(self.args.delay)
            answer, cookies = self.login(body, headers.get("cookie", ""))
            self.stats["answered"] += 1
            await self.send(writer, json.dumps(answer).encode(), cookies, keep)
        else:
            await self.send(writer, b'{"error": "not found"}', [], keep, status="404 Not Found")
        return keep

    async def send(self, writer, body, cookies, keep, status="200 OK"):
        head = [f"HTTP/1.1 {status}",
                "Content-Type: application/json; charset=utf-8",
                "Cache-Control: private, must-revalidate, max-age=0",
                f"Content-Length: {len(body)}"]
        head += ["Set-Cookie: " + c for c in cookies]
        if not keep:
            head.append("Connection: close")
        writer.write(("\r\n".join(head) + "\r\n\r\n").encode() + body)
        await writer.drain()

    def login(self, body, cookie_header):
        form = {}
        for name, value in urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True):
            form.setdefault(name, value)
        for name in ("lgname", "lgpassword"):
            if name not in form:
                return {"error": {"code": "missingparam",
                                  "info": f'The "{name}" parameter must be set.'}}, []
        db = self.args.db
        if "lgtoken" not in form:
            session = secrets.token_hex(16)
            token = secrets.token_hex(20) + "+\\"
            self.sessions[session] = token
            return ({"login": {"result": "NeedToken", "token": token}},
                    [f"{db}_session={session}; path=/; HttpOnly"])
        session = None
        for part in cookie_header.split(";"):
            key, _, value = part.strip().partition("=")
            if key == f"{db}_session":
                session = value
        expected = self.sessions.pop(session, None) if session else None
        if expected is None:
            return {"login": {"result": "Failed",
                              "reason": "Unable to continue login. Your session most likely timed out."}}, []
        if form["lgtoken"] != expected:
            return {"login": {"result": "WrongToken"}}, []
        if form["lgpassword"] != self.args.password:
            return {"login": {"result": "Failed",
                              "reason": "Incorrect username or password entered. Please try again."}}, []
        user_id = self.next_user_id
        self.next_user_id += 1
        self.stats["successes"] += 1
        name = form["lgname"]
        return ({"login": {"result": "Success", "lguserid": user_id, "lgusername": name}},
                [f"{db}UserID={user_id}; path=/; HttpOnly",
                 f"{db}UserName={urllib.parse.quote(name)}; path=/; HttpOnly"])


async def main():
    parser = argparse.ArgumentParser(description="MediaWiki login stand-in for benchmarks")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--path", default="/w/api.php")
    parser.add_argument("--db", default="talewiki")
    args = parser.parse_args()
    wiki = Wiki(args)
    server = await asyncio.start_server(wiki.serve, "127.0.0.1", 0, backlog=8192)
    print("port", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
