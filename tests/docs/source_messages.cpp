#include "source_messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

namespace tj::test {
namespace {

enum class Kind { Word, Literal, Punct };

struct Token {
  Kind kind;
  std::string text;  // a literal's decoded bytes
  int line;
};

bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits C++ source into words, string literals (decoded, neighbours joined as the compiler
// joins them) and punctuation; comments, character literals and preprocessor lines go.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {}

  std::vector<Token> tokens() {
    std::vector<Token> out;
    bool lineStart = true;
    while (at_ < s_.size()) {
      char c = s_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
        lineStart = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
        continue;
      }
      if (c == '#' && lineStart) {
        skipDirective();
        continue;
      }
      lineStart = false;
      if (s_.substr(at_, 2) == "//") {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (s_.substr(at_, 2) == "/*") {
        size_t end = s_.find("*/", at_ + 2);
        end = end == std::string_view::npos ? s_.size() : end + 2;
        line_ += static_cast<int>(std::count(s_.begin() + at_, s_.begin() + end, '\n'));
        at_ = end;
      } else if (c == '"') {
        addLiteral(out, quoted());
      } else if (c == '\'') {
        quoted();  // a character literal
      } else if (isWordChar(c)) {
        size_t start = at_;
        while (at_ < s_.size() && (isWordChar(s_[at_]) || (s_[at_] == '\'' && isDigitRun(start))))
          ++at_;
        std::string word(s_.substr(start, at_ - start));
        if (at_ < s_.size() && s_[at_] == '"' && isLiteralPrefix(word)) {
          addLiteral(out, word.ends_with('R') ? raw() : quoted());
        } else {
          out.push_back({Kind::Word, std::move(word), line_});
        }
      } else {
        out.push_back({Kind::Punct, punctuation(), line_});
      }
    }
    return out;
  }

 private:
  static bool isLiteralPrefix(const std::string& word) {
    static const std::set<std::string> prefixes = {"u8",  "u",  "U",  "L", "R",
                                                   "u8R", "uR", "UR", "LR"};
    return prefixes.contains(word);
  }

  // A digit separator (1'000) belongs to a number.
  bool isDigitRun(size_t start) const {
    return std::isdigit(static_cast<unsigned char>(s_[start])) && at_ + 1 < s_.size() &&
           std::isalnum(static_cast<unsigned char>(s_[at_ + 1]));
  }

  void addLiteral(std::vector<Token>& out, std::string text) {
    if (!out.empty() && out.back().kind == Kind::Literal) {
      out.back().text += text;
    } else {
      out.push_back({Kind::Literal, std::move(text), line_});
    }
  }

  void skipDirective() {
    while (at_ < s_.size() && s_[at_] != '\n') {
      if (s_[at_] == '\\' && at_ + 1 < s_.size() && s_[at_ + 1] == '\n') {
        ++line_;
        ++at_;
      }
      ++at_;
    }
  }

  // A "..." or '...' literal at `at_`, decoded.
  std::string quoted() {
    const char quote = s_[at_++];
    std::string text;
    while (at_ < s_.size() && s_[at_] != quote) {
      char c = s_[at_++];
      if (c != '\\' || at_ >= s_.size()) {
        text += c;
        continue;
      }
      char e = s_[at_++];
      switch (e) {
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case 'r':
          text += '\r';
          break;
        case 'x': {
          int value = 0;
          while (at_ < s_.size() && hexValue(s_[at_]) >= 0)
            value = value * 16 + hexValue(s_[at_++]);
          text += static_cast<char>(value);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int i = 0; i < 2 && at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '7'; ++i) {
              value = value * 8 + (s_[at_++] - '0');
            }
            text += static_cast<char>(value);
          } else {
            text += e;  // \" \' \\ \? and the rare others, as the character itself
          }
      }
    }
    ++at_;
    return text;
  }

  // R"delim( ... )delim" at `at_`.
  std::string raw() {
    size_t open = s_.find('(', at_);
    std::string close(1, ')');
    close.append(s_.substr(at_ + 1, open - at_ - 1));
    close += '"';
    size_t end = s_.find(close, open);
    if (end == std::string_view::npos) end = s_.size();
    std::string text(s_.substr(open + 1, end - open - 1));
    line_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    at_ = std::min(s_.size(), end + close.size());
    return text;
  }

  std::string punctuation() {
    static const std::array<std::string_view, 9> pairs = {"::", "==", "!=", "+=", "->",
                                                          "&&", "||", "<=", ">="};
    for (std::string_view p : pairs) {
      if (s_.substr(at_, 2) == p) {
        at_ += 2;
        return std::string(p);
      }
    }
    return std::string(1, s_[at_++]);
  }

  std::string_view s_;
  size_t at_ = 0;
  int line_ = 1;
};

// Calls whose parentheses hold a message.
bool isMessageCall(const std::string& name) {
  static const std::set<std::string> names = {"fail",      "makeError", "failWith",  "failure",
                                              "httpError", "line",      "writeLine", "writePlain"};
  return names.contains(name);
}

// Calls that print their message as a whole console line.
bool isLineCall(const std::string& name) {
  return name == "line" || name == "writeLine" || name == "writePlain";
}

// Calls that compare or search with a literal: it is looked for, not printed.
bool isSearchCall(const std::string& name) {
  static const std::set<std::string> names = {
      "find",          "rfind",     "find_first_of", "find_last_of", "find_first_not_of",
      "starts_with",   "ends_with", "contains",      "compare",      "equalsIgnoringCase",
      "sameHeaderName"};
  return names.contains(name);
}

// Where one expression of a level ends.
bool isSeparator(const Token& t) {
  static const std::set<std::string> puncts = {",",  ";",  "?",  ":",  "{",  "}", "=",
                                               "+=", "==", "!=", "&&", "||", "<<"};
  if (t.kind == Kind::Punct) return puncts.contains(t.text);
  return t.kind == Kind::Word && (t.text == "return" || t.text == "case");
}

bool isComparison(const Token& t) {
  return t.kind == Kind::Punct && (t.text == "==" || t.text == "!=");
}

bool hasLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  });
}

// How the expressions of one level of a message call are read.
struct Level {
  bool wholeLine = false;   // its messages are whole console lines
  bool joinValues = false;  // its commas join values with a blank, as line() does
};

class Scanner {
 public:
  Scanner(std::vector<Token> tokens, std::string file)
      : tokens_(std::move(tokens)), file_(std::move(file)) {}

  std::vector<SourceMessage> scan(bool descriptionsOnly) {
    if (descriptionsOnly) {
      level(0, tokens_.size());
    } else {
      findConstants();
      for (size_t i = 0; i + 1 < tokens_.size(); ++i) {
        if (tokens_[i].kind == Kind::Word && isMessageCall(tokens_[i].text) &&
            tokens_[i + 1].text == "(") {
          size_t close = matching(i + 1);
          // line( joins its values with single blanks: one expression, one line.
          const bool wholeLine = isLineCall(tokens_[i].text);
          level(i + 2, close, {.wholeLine = wholeLine, .joinValues = tokens_[i].text == "line"});
          i = close;
        }
      }
    }
    return std::move(found_);
  }

 private:
  // The index of the bracket that closes the one at `open` (or the end).
  size_t matching(size_t open) const {
    const std::string& o = tokens_[open].text;
    const std::string c = o == "(" ? ")" : "]";
    int depth = 0;
    for (size_t i = open; i < tokens_.size(); ++i) {
      if (tokens_[i].kind != Kind::Punct) continue;
      if (tokens_[i].text == o) ++depth;
      if (tokens_[i].text == c && --depth == 0) return i;
    }
    return tokens_.size();
  }

  // The file's named texts: `kName = "text";`, where kName is a k and a capital letter on.
  void findConstants() {
    for (size_t i = 0; i + 3 < tokens_.size(); ++i) {
      const std::string& name = tokens_[i].text;
      if (tokens_[i].kind == Kind::Word && name.size() > 1 && name[0] == 'k' &&
          std::isupper(static_cast<unsigned char>(name[1])) && tokens_[i + 1].text == "=" &&
          tokens_[i + 2].kind == Kind::Literal && tokens_[i + 3].text == ";") {
        constants_[name] = tokens_[i + 2].text;
      }
    }
  }

  // The text a token stands for as a piece of a message: a literal's, or a named text's.
  const std::string* textOf(const Token& t) const {
    if (t.kind == Kind::Literal) return &t.text;
    if (t.kind != Kind::Word) return nullptr;
    auto constant = constants_.find(t.text);
    return constant == constants_.end() ? nullptr : &constant->second;
  }

  // The expressions of tokens [begin, end): split at separators, and each one's operands
  // at "+". Bracketed groups are operands here and levels of their own.
  void level(size_t begin, size_t end, Level kind = {}) {
    std::vector<Element> expression;
    bool compared = false;  // the expression stands beside == or !=
    bool lastWasPlus = true;
    for (size_t i = begin; i < end; ++i) {
      const Token& t = tokens_[i];
      if (kind.joinValues && t.kind == Kind::Punct && t.text == ",") {
        addText(expression, " ", t.line);
        lastWasPlus = true;
        continue;
      }
      if (isSeparator(t)) {
        bool comparison = isComparison(t);
        if (!compared && !comparison) record(expression, kind.wholeLine);
        expression.clear();
        compared = comparison;
        lastWasPlus = true;
        continue;
      }
      if (t.kind == Kind::Punct && t.text == "+") {
        lastWasPlus = true;
        continue;
      }
      if (t.kind == Kind::Punct && (t.text == "(" || t.text == "[")) {
        size_t close = std::min(matching(i), end);
        bool search =
            i > begin && tokens_[i - 1].kind == Kind::Word && isSearchCall(tokens_[i - 1].text);
        if (!search) level(i + 1, close);
        addValue(expression);
        i = close;
        lastWasPlus = false;
        continue;
      }
      if (const std::string* text = textOf(t); text && lastWasPlus && nextIsPlusOrEnd(i, end)) {
        addText(expression, *text, t.line);
      } else {
        addValue(expression);
      }
      lastWasPlus = false;
    }
    if (!compared) record(expression, kind.wholeLine);
  }

  struct Element {
    bool gap;
    std::string text;
    int line = 0;
  };

  // A literal is an operand of its own only when "+" or the expression's end follows it
  // (a literal followed by "." or "[" is part of a longer operand).
  bool nextIsPlusOrEnd(size_t i, size_t end) const {
    if (i + 1 >= end) return true;
    const Token& next = tokens_[i + 1];
    if (isSeparator(next)) return !isComparison(next);  // "," included, as line() joins values
    return next.kind == Kind::Punct && (next.text == "+" || next.text == ")");
  }

  static void addText(std::vector<Element>& expression, const std::string& text, int line) {
    if (!expression.empty() && !expression.back().gap) {
      expression.back().text += text;
    } else {
      expression.push_back({false, text, line});
    }
  }

  static void addValue(std::vector<Element>& expression) {
    if (expression.empty() || !expression.back().gap) expression.push_back({true, {}});
  }

  // One expression's message, or one per line of its text. A value stands at the start of a
  // message when a gap or a blank comes first, unless the message begins a line of the text,
  // and likewise at its end.
  void record(const std::vector<Element>& expression, bool wholeLine) {
    SourceMessage message;
    bool gap = false;  // a value stands between the last piece and what comes next
    bool afterLineFeed = false;
    auto flush = [&](bool endsAtLineFeed) {
      if (!message.pieces.empty()) {
        message.valueAfter = gap && !endsAtLineFeed;
        trimOuterBlanks(message, afterLineFeed, endsAtLineFeed);
      }
      bool letters = std::any_of(message.pieces.begin(), message.pieces.end(),
                                 [](const std::string& p) { return hasLetter(p); });
      if (letters) {
        message.file = file_;
        message.wholeLine = wholeLine;
        found_.push_back(std::move(message));
      }
      message = SourceMessage{};
    };
    for (const Element& e : expression) {
      if (e.gap) {
        gap = true;
        continue;
      }
      std::string_view rest = e.text;
      for (size_t nl = rest.find('\n');; nl = rest.find('\n')) {
        std::string_view piece = rest.substr(0, nl);
        if (!piece.empty()) {
          if (message.pieces.empty()) {
            message.line = e.line;
            message.valueBefore = gap;
            message.pieces.emplace_back(piece);
          } else if (gap) {
            message.pieces.emplace_back(piece);
          } else {
            message.pieces.back() += piece;
          }
          gap = false;
        }
        if (nl == std::string_view::npos) break;
        flush(true);
        gap = false;
        afterLineFeed = true;
        rest.remove_prefix(nl + 1);
      }
    }
    flush(false);
  }

  // Blanks at the outer ends of a message: a value goes there, except where a line of the
  // text begins or ends (the indentation of the usage text). Either way they are not part of
  // the pattern, since the guides' code spans do not show them.
  static void trimOuterBlanks(SourceMessage& message, bool startsLine, bool endsLine) {
    std::string& first = message.pieces.front();
    size_t start = first.find_first_not_of(" \t\r");
    if (start == std::string::npos) start = first.size();
    if (start > 0) {
      first.erase(0, start);
      message.valueBefore = message.valueBefore || !startsLine;
    }
    std::string& last = message.pieces.back();
    size_t end = last.find_last_not_of(" \t\r");
    end = end == std::string::npos ? 0 : end + 1;
    if (end < last.size()) {
      last.erase(end);
      message.valueAfter = message.valueAfter || !endsLine;
    }
    std::erase_if(message.pieces, [](const std::string& p) { return p.empty(); });
  }

  std::vector<Token> tokens_;
  std::string file_;
  std::map<std::string, std::string> constants_;
  std::vector<SourceMessage> found_;
};

}  // namespace

std::string SourceMessage::shown() const {
  std::string text = valueBefore ? "…" : "";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += "…";
    text += pieces[i];
  }
  return valueAfter ? text + "…" : text;
}

bool SourceMessage::matches(std::string_view text) const {
  if (pieces.empty()) return false;
  // Each piece at its earliest place after the one before, with at least one byte between:
  // for gaps that take any text, the earliest place never rules out a match that another
  // place would allow. The first piece is held to the start and the last to the end unless
  // a value stands there.
  size_t at = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    const bool last = i + 1 == pieces.size();
    const size_t from = i > 0 || valueBefore ? at + 1 : 0;
    size_t found;
    if (last && !valueAfter) {
      if (text.size() < piece.size() + from) return false;
      found = text.size() - piece.size();
      if (text.substr(found) != piece) return false;
    } else {
      found = from > text.size() ? std::string_view::npos : text.find(piece, from);
      if (found == std::string_view::npos) return false;
    }
    if (i == 0 && !valueBefore && found != 0) return false;
    at = found + piece.size();
  }
  return !valueAfter || at < text.size();
}

std::vector<SourceMessage> messagesOfSource(std::string_view source, const std::string& file,
                                            bool descriptionsOnly) {
  return Scanner(Lexer(source).tokens(), file).scan(descriptionsOnly);
}

}  // namespace tj::test
