#include "platform/tmpl/parser.h"

#include <charconv>
#include <deque>
#include <unordered_map>

#include "platform/text/utf8.h"
#include "platform/tmpl/lexer.h"

namespace platform::tmpl {

using text::AppendRune;
using text::DecodeRune;
namespace {

constexpr int kMaxNesting = 100;

struct ParseFault {
  int line;
  std::string message;
};

std::string_view baseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool onlySpace(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a quoted string or character constant in Go's escape syntax.
bool unquote(std::string_view q, std::string& out) {
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i + 1 > q.size() - 1) return false;
    c = q[i];
    switch (c) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '\\': out.push_back('\\'); break;
      case '\'':
      case '"':
        if (c != q[0]) return false;
        out.push_back(c);
        break;
      case 'x':
      case 'u':
      case 'U': {
        std::size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        if (i + n >= q.size()) return false;
        char32_t v = 0;
        for (std::size_t k = 1; k <= n; ++k) {
          int h = hexValue(q[i + k]);
          if (h < 0) return false;
          v = v * 16 + static_cast<char32_t>(h);
        }
        i += n;
        if (c == 'x') {
          out.push_back(static_cast<char>(v));
        } else {
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
          AppendRune(v, out);
        }
        break;
      }
      default: {
        if (c < '0' || c > '7' || i + 2 >= q.size()) return false;
        int v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          char d = q[i + k];
          if (d < '0' || d > '7') return false;
          v = v * 8 + (d - '0');
        }
        if (v > 255) return false;
        i += 2;
        out.push_back(static_cast<char>(v));
      }
    }
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view path, std::string_view text)
      : lex_(text), path_(path), file_(std::make_shared<const std::string>(path)) {}

  std::vector<std::unique_ptr<Tree>> Run() {
    auto top = newTree(std::string(baseName(path_)), 1);
    Token t = parseList(top->root);
    if (t.kind != Tok::Eof) fault(t.line, std::string("unexpected {{") + std::string(t.text) + "}}");
    finish(std::move(top));
    std::vector<std::unique_ptr<Tree>> out;
    for (auto& name : order_) out.push_back(std::move(trees_[name]));
    return out;
  }

 private:
  struct Scope {
    Tree* tree;
    std::vector<std::pair<std::string, int>> vars;
    int ranges = 0;
  };

  [[noreturn]] void fault(int line, std::string message) { throw ParseFault{line, std::move(message)}; }

  Token next() {
    if (!ahead_.empty()) {
      Token t = ahead_.front();
      ahead_.pop_front();
      return t;
    }
    Token t = lex_.Next();
    if (t.kind == Tok::Error) fault(t.line, lex_.ErrorMessage());
    return t;
  }
  const Token& peek(std::size_t k = 0) {
    while (ahead_.size() <= k) {
      Token t = lex_.Next();
      if (t.kind == Tok::Error) fault(t.line, lex_.ErrorMessage());
      ahead_.push_back(t);
    }
    return ahead_[k];
  }
  Token expect(Tok kind, const char* what, const char* context) {
    Token t = next();
    if (t.kind != kind) fault(t.line, std::string("expected ") + what + " in " + context + ", found " + describe(t));
    return t;
  }
  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::Eof: return "end of file";
      case Tok::Close: return "}}";
      default: return "\"" + std::string(t.text.substr(0, 40)) + "\"";
    }
  }

  std::unique_ptr<Tree> newTree(std::string name, int line) {
    auto tree = std::make_unique<Tree>();
    tree->name = std::move(name);
    tree->file = file_;
    tree->line = line;
    scopes_.push_back(Scope{tree.get(), {{"$", 0}}, 0});
    return tree;
  }

  void finish(std::unique_ptr<Tree> tree) {
    scopes_.pop_back();
    tree->empty = true;
    for (const auto& n : tree->root) {
      if (n->kind != Node::Kind::Text || !onlySpace(n->text)) tree->empty = false;
    }
    auto it = trees_.find(tree->name);
    if (it == trees_.end()) {
      order_.push_back(tree->name);
      trees_.emplace(tree->name, std::move(tree));
    } else if (it->second->empty) {
      it->second = std::move(tree);
    } else if (!tree->empty) {
      fault(tree->line, "template \"" + tree->name + "\" is defined twice in this file (first on line " +
                            std::to_string(it->second->line) + ")");
    }
  }

  Scope& scope() { return scopes_.back(); }

  std::unique_ptr<Node> node(Node::Kind kind, int line, bool numbered) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->line = line;
    if (numbered) n->id = scope().tree->ids++;
    return n;
  }

  void nest(int line) {
    if (++depth_ > kMaxNesting) fault(line, "template nested too deeply");
  }

  // Reads nodes until {{end}}, {{else ...}} or the end of the file. Returns
  // the token that stopped it; {{end}} is consumed, {{else is consumed up to
  // the keyword.
  Token parseList(NodeList& out) {
    while (true) {
      Token t = next();
      if (t.kind == Tok::Eof) return t;
      if (t.kind == Tok::Text) {
        if (!out.empty() && out.back()->kind == Node::Kind::Text) {
          out.back()->text.append(t.text);
        } else {
          auto n = node(Node::Kind::Text, t.line, true);
          n->text = std::string(t.text);
          out.push_back(std::move(n));
        }
        continue;
      }
      // t is {{
      const Token& k = peek();
      if (k.kind == Tok::End) {
        Token end = next();
        expect(Tok::Close, "}}", "{{end}}");
        return end;
      }
      if (k.kind == Tok::Else) return next();
      if (auto n = parseAction(t)) out.push_back(std::move(n));
    }
  }

  std::string sourceOf(const Token& open) {
    // The action's text runs from {{ to the last token read.
    const Token& last = lastClose_;
    const char* b = open.text.data();
    const char* e = last.text.data() + last.text.size();
    std::string s = e > b ? std::string(b, static_cast<std::size_t>(e - b)) : std::string(open.text);
    if (s.size() > 80) s = s.substr(0, 77) + "...";
    return s;
  }

  Token close(const char* context) {
    lastClose_ = expect(Tok::Close, "}}", context);
    return lastClose_;
  }

  std::unique_ptr<Node> parseAction(const Token& open) {
    Token k = peek();
    switch (k.kind) {
      case Tok::If: next(); return parseControl(open, Node::Kind::If, "if");
      case Tok::With: next(); return parseControl(open, Node::Kind::With, "with");
      case Tok::Range: next(); return parseControl(open, Node::Kind::Range, "range");
      case Tok::Define:
        next();
        parseDefine(open);
        return nullptr;
      case Tok::Template: next(); return parseTemplate(open);
      case Tok::Block: next(); return parseBlock(open);
      case Tok::Break:
      case Tok::Continue: {
        next();
        const char* word = k.kind == Tok::Break ? "{{break}}" : "{{continue}}";
        if (scope().ranges == 0) fault(k.line, std::string(word) + " outside {{range}}");
        close(word);
        return node(k.kind == Tok::Break ? Node::Kind::Break : Node::Kind::Continue, k.line, false);
      }
      default: {
        auto n = node(Node::Kind::Action, open.line, true);
        n->pipe = parsePipeline("command", Tok::Close, false);
        lastClose_ = next();
        n->text = sourceOf(open);
        return n;
      }
    }
  }

  std::unique_ptr<Node> parseControl(const Token& open, Node::Kind kind, const char* word) {
    nest(open.line);
    const std::size_t mark = scope().vars.size();
    auto n = node(kind, open.line, false);
    n->pipe = parsePipeline(word, Tok::Close, kind == Node::Kind::Range);
    lastClose_ = next();
    n->text = sourceOf(open);
    if (kind == Node::Kind::Range) ++scope().ranges;
    Token t = parseList(n->body);
    if (kind == Node::Kind::Range) --scope().ranges;
    if (t.kind == Tok::Else) {
      const Token& k = peek();
      if ((kind == Node::Kind::If && k.kind == Tok::If) || (kind == Node::Kind::With && k.kind == Tok::With)) {
        // {{else if}} and {{else with}} nest a control that shares our {{end}}.
        next();
        n->elseBody.push_back(parseControl(t, kind, word));
      } else {
        close("{{else}}");
        Token end = parseList(n->elseBody);
        if (end.kind == Tok::Else) fault(end.line, std::string("{{else}} after {{else}} in {{") + word + "}}");
        if (end.kind != Tok::End) fault(open.line, std::string("{{") + word + "}} has no {{end}}");
      }
    } else if (t.kind != Tok::End) {
      fault(open.line, std::string("{{") + word + "}} has no {{end}}");
    }
    scope().vars.resize(mark);
    --depth_;
    return n;
  }

  std::string templateName(const char* context) {
    Token t = next();
    if (t.kind != Tok::String && t.kind != Tok::Raw) {
      fault(t.line, std::string("expected a quoted template name in ") + context + ", found " + describe(t));
    }
    std::string name;
    if (t.kind == Tok::Raw) {
      name = std::string(t.text.substr(1, t.text.size() - 2));
    } else if (!unquote(t.text, name)) {
      fault(t.line, "invalid quoted string " + std::string(t.text));
    }
    return name;
  }

  void parseDefine(const Token& open) {
    if (scopes_.size() != 1 || depth_ != 0) fault(open.line, "{{define}} is only allowed at the top level of a file");
    std::string name = templateName("{{define}}");
    close("{{define}}");
    auto tree = newTree(std::move(name), open.line);
    Token t = parseList(tree->root);
    if (t.kind == Tok::Else) fault(t.line, "{{else}} outside {{if}}, {{with}} or {{range}}");
    if (t.kind != Tok::End) fault(open.line, "{{define \"" + tree->name + "\"}} has no {{end}}");
    finish(std::move(tree));
  }

  std::unique_ptr<Node> parseTemplate(const Token& open) {
    auto n = node(Node::Kind::Template, open.line, true);
    n->name = templateName("{{template}}");
    if (peek().kind != Tok::Close) n->pipe = parsePipeline("{{template}}", Tok::Close, false);
    close("{{template}}");
    n->text = sourceOf(open);
    return n;
  }

  std::unique_ptr<Node> parseBlock(const Token& open) {
    nest(open.line);
    auto n = node(Node::Kind::Template, open.line, true);
    n->name = templateName("{{block}}");
    if (peek().kind == Tok::Close) fault(open.line, "{{block}} needs a pipeline after its name");
    n->pipe = parsePipeline("{{block}}", Tok::Close, false);
    close("{{block}}");
    n->text = sourceOf(open);
    auto tree = newTree(n->name, open.line);
    Token t = parseList(tree->root);
    if (t.kind == Tok::Else) fault(t.line, "{{else}} outside {{if}}, {{with}} or {{range}}");
    if (t.kind != Tok::End) fault(open.line, "{{block \"" + n->name + "\"}} has no {{end}}");
    finish(std::move(tree));
    --depth_;
    return n;
  }

  int lookupVar(const Token& t) {
    const auto& vars = scope().vars;
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
      if (it->first == t.text) return it->second;
    }
    fault(t.line, "undefined variable " + std::string(t.text));
  }

  std::unique_ptr<Pipeline> parsePipeline(const char* context, Tok end, bool isRange) {
    auto pipe = std::make_unique<Pipeline>();
    std::vector<Token> declared;
    const int line = peek().line;
    if (peek().kind == Tok::Var) {
      Tok after = peek(1).kind;
      if (after == Tok::Declare || after == Tok::Assign || after == Tok::Comma) {
        declared.push_back(next());
        if (after == Tok::Comma) {
          next();
          if (!isRange) fault(line, std::string("too many declarations in ") + context);
          Token v = next();
          if (v.kind != Tok::Var) fault(v.line, "expected a variable after , in range");
          declared.push_back(v);
        }
        Token op = next();
        if (op.kind != Tok::Declare && op.kind != Tok::Assign) fault(op.line, "expected := or = after the variables");
        if (isRange && op.kind == Tok::Assign) fault(op.line, "range can only declare variables with :=");
        pipe->declares = op.kind == Tok::Declare;
        if (!pipe->declares) {
          for (const auto& v : declared) pipe->decl.push_back(lookupVar(v));
        }
      }
    }
    while (true) {
      Command cmd;
      while (peek().kind != Tok::Pipe && peek().kind != end) {
        if (peek().kind == Tok::Close || peek().kind == Tok::Eof || peek().kind == Tok::RParen) {
          fault(peek().line, std::string("unexpected ") + describe(peek()) + " in " + context);
        }
        cmd.args.push_back(parseOperand(context));
      }
      if (cmd.args.empty()) fault(line, std::string("missing value for ") + context);
      checkCommand(cmd, pipe->cmds.size(), line);
      pipe->cmds.push_back(std::move(cmd));
      if (peek().kind != Tok::Pipe) break;
      next();
    }
    if (pipe->declares) {
      for (const auto& v : declared) {
        if (v.text == "$") fault(v.line, "cannot declare $");
        int slot = scope().tree->slots++;
        scope().vars.emplace_back(std::string(v.text), slot);
        pipe->decl.push_back(slot);
      }
    }
    return pipe;
  }

  void checkCommand(const Command& cmd, std::size_t stage, int line) {
    const Term& first = cmd.args[0];
    if (first.kind == Term::Kind::Function) return;
    if (stage > 0) fault(line, "cannot pipe into " + describeTerm(first) + ": only a function can take a piped value");
    if (first.kind == Term::Kind::Nil && cmd.args.size() == 1) fault(line, "nil is not a command");
    if (cmd.args.size() > 1)
      fault(line, "cannot give arguments to " + describeTerm(first) + ", which is not a function");
  }

  static std::string describeTerm(const Term& t) {
    switch (t.kind) {
      case Term::Kind::Dot: return ".";
      case Term::Kind::Field: {
        std::string s;
        for (const auto& f : t.fields) s += "." + f.name;
        return s;
      }
      case Term::Kind::Variable: return t.text;
      case Term::Kind::Nil: return "nil";
      case Term::Kind::Pipe: return "a parenthesized pipeline";
      default: return "a constant";
    }
  }

  Term parseOperand(const char* context) {
    Term term = parseTerm(context);
    const bool chains =
        term.kind == Term::Kind::Variable || term.kind == Term::Kind::Pipe || term.kind == Term::Kind::Field;
    while (peek().kind == Tok::Field && !peek().spaceBefore) {
      Token f = next();
      if (!chains) fault(f.line, "unexpected " + std::string(f.text) + " after " + describeTerm(term));
      term.fields.emplace_back(std::string(f.text.substr(1)));
    }
    return term;
  }

  Term parseTerm(const char* context) {
    Token t = next();
    Term term;
    switch (t.kind) {
      case Tok::Ident: {
        auto fn = FindBuiltin(t.text);
        if (!fn) fault(t.line, "function \"" + std::string(t.text) + "\" not defined");
        term.kind = Term::Kind::Function;
        term.fn = *fn;
        term.text = std::string(t.text);
        return term;
      }
      case Tok::Dot: term.kind = Term::Kind::Dot; return term;
      case Tok::Field:
        term.kind = Term::Kind::Field;
        term.fields.emplace_back(std::string(t.text.substr(1)));
        return term;
      case Tok::Var:
        term.kind = Term::Kind::Variable;
        term.slot = lookupVar(t);
        term.text = std::string(t.text);
        return term;
      case Tok::Nil: term.kind = Term::Kind::Nil; return term;
      case Tok::Bool:
        term.kind = Term::Kind::Bool;
        term.boolean = t.text == "true";
        return term;
      case Tok::String:
        term.kind = Term::Kind::String;
        if (!unquote(t.text, term.text)) fault(t.line, "invalid quoted string " + std::string(t.text.substr(0, 40)));
        return term;
      case Tok::Raw:
        term.kind = Term::Kind::String;
        term.text = std::string(t.text.substr(1, t.text.size() - 2));
        return term;
      case Tok::Char: {
        std::string s;
        char32_t r = 0;
        if (!unquote(t.text, s) || s.empty() || DecodeRune(s, 0, r) != s.size()) {
          fault(t.line, "invalid character constant " + std::string(t.text.substr(0, 20)));
        }
        term.kind = Term::Kind::Int;
        term.i = r;
        return term;
      }
      case Tok::Number: return number(t);
      case Tok::LParen: {
        nest(t.line);
        term.kind = Term::Kind::Pipe;
        term.pipe = parsePipeline("parenthesized pipeline", Tok::RParen, false);
        if (!term.pipe->decl.empty()) fault(t.line, "a parenthesized pipeline cannot declare variables");
        expect(Tok::RParen, ")", "parenthesized pipeline");
        --depth_;
        return term;
      }
      default: fault(t.line, std::string("unexpected ") + describe(t) + " in " + context);
    }
  }

  Term number(const Token& t) {
    std::string s;
    for (char c : t.text) {
      if (c != '_') s.push_back(c);
    }
    Term term;
    bool negative = !s.empty() && s[0] == '-';
    std::size_t start = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    int base = 10;
    if (s.size() > start + 1 && s[start] == '0') {
      char p = s[start + 1];
      if (p == 'x' || p == 'X')
        base = 16;
      else if (p == 'o' || p == 'O')
        base = 8;
      else if (p == 'b' || p == 'B')
        base = 2;
    }
    std::string_view digits = std::string_view(s).substr(start + (base == 10 ? 0 : 2));
    const char* b = digits.data();
    const char* e = digits.data() + digits.size();
    bool isFloat = base == 10 && digits.find_first_of(".eE") != std::string_view::npos;
    if (!isFloat) {
      std::uint64_t mag = 0;
      auto r = std::from_chars(b, e, mag, base);
      if (r.ec != std::errc() || r.ptr != e || digits.empty())
        fault(t.line, "bad number syntax: " + std::string(t.text));
      if (!negative && mag > static_cast<std::uint64_t>(INT64_MAX)) {
        term.kind = Term::Kind::Uint;
        term.u = mag;
        return term;
      }
      if (mag > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        fault(t.line, "number out of range: " + std::string(t.text));
      term.kind = Term::Kind::Int;
      term.i = negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
      return term;
    }
    double x = 0;
    auto r = std::from_chars(b, e, x);
    if (r.ec != std::errc() || r.ptr != e) fault(t.line, "bad number syntax: " + std::string(t.text));
    term.kind = Term::Kind::Double;
    term.d = negative ? -x : x;
    return term;
  }

  Lexer lex_;
  std::string_view path_;
  std::shared_ptr<const std::string> file_;
  std::deque<Token> ahead_;
  Token lastClose_;
  std::vector<Scope> scopes_;
  int depth_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Tree>> trees_;
  std::vector<std::string> order_;
};

}  // namespace

Result<std::vector<std::unique_ptr<Tree>>> ParseFile(std::string_view path, std::string_view text) {
  try {
    return Parser(path, text).Run();
  } catch (const ParseFault& f) {
    return Fail(std::string(path) + ":" + std::to_string(f.line) + ": " + f.message);
  }
}

}  // namespace platform::tmpl
