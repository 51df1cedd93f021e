// Single-pass compiler: lexer and Pratt parser emitting bytecode directly.
#include "wren_opcodes.h"
#include "wren_value.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Defined elsewhere. ReadUnicodeEscape appends nothing when the byte count comes back 0.
int WrenUtf8Encode(int value, uint8_t* bytes);
int WrenUtf8EncodeNumBytes(int value);

namespace {

// Local slots are one-byte operands (LOAD_LOCAL, STORE_LOCAL), so a function can address 256 of
// them.
constexpr int kMaxLocals = 256;
constexpr int kMaxUpvalues = 256;
// The SUPER_0 to SUPER_16 opcodes cover arities 0 to 16. Call opcodes are chosen as CALL_0 plus
// the arity.
constexpr int kMaxParameters = 16;
// Field indices are byte operands. Field emits 255 itself when an error leaves it no index.
constexpr int kMaxFields = 255;
// Constant indices are 2-byte operands, so a function holds at most 65536 constants.
constexpr int kMaxConstants = 1 << 16;
// Module variable symbols are 2-byte operands as well.
constexpr int kMaxModuleVars = 1 << 16;
constexpr int kMaxJump = 0xffff;  // jump offsets are 16 bits
// Bounds Parser::parens, which keeps one open-paren count per nested interpolation.
constexpr int kMaxInterpolationNesting = 8;
// A longer name is reported but still declared.
constexpr int kMaxVariableName = 64;
constexpr int kMaxMethodName = 64;
constexpr int kMaxMethodSymbols = 1 << 16;  // calls name their method in 16 bits
constexpr size_t kMethodNameBytes = 192;    // what a kept method name takes beyond its characters
// Size of PrintError's message buffer; longer messages are cut.
constexpr int kMaxErrorLength = 1024;

// Indexed by opcode, this holds the net stack change of each instruction. It is taken from the
// same WREN_OPCODES list as the opcodes, so the two stay in step. EmitOp adds each entry to
// Compiler::numSlots.
const int kStackEffects[] = {
#define WREN_OP_EFFECT(name, bytes, effect) effect,
    WREN_OPCODES(WREN_OP_EFFECT)
#undef WREN_OP_EFFECT
};

// The order must match the rows of kRules, which GetRule and ParsePrecedence index by token type.
enum TokenType {
  TOKEN_LEFT_PAREN, TOKEN_RIGHT_PAREN, TOKEN_LEFT_BRACKET, TOKEN_RIGHT_BRACKET, TOKEN_LEFT_BRACE,
  TOKEN_RIGHT_BRACE, TOKEN_COLON, TOKEN_DOT, TOKEN_DOTDOT, TOKEN_DOTDOTDOT, TOKEN_COMMA, TOKEN_STAR,
  TOKEN_SLASH, TOKEN_PERCENT, TOKEN_HASH, TOKEN_PLUS, TOKEN_MINUS, TOKEN_LTLT, TOKEN_GTGT, TOKEN_PIPE,
  TOKEN_PIPEPIPE, TOKEN_CARET, TOKEN_AMP, TOKEN_AMPAMP, TOKEN_BANG, TOKEN_TILDE, TOKEN_QUESTION, TOKEN_EQ,
  TOKEN_LT, TOKEN_GT, TOKEN_LTEQ, TOKEN_GTEQ, TOKEN_EQEQ, TOKEN_BANGEQ,
  TOKEN_BREAK, TOKEN_CONTINUE, TOKEN_CLASS, TOKEN_CONSTRUCT, TOKEN_ELSE, TOKEN_FALSE, TOKEN_FOR,
  TOKEN_FOREIGN, TOKEN_IF, TOKEN_IMPORT, TOKEN_AS, TOKEN_IN, TOKEN_IS, TOKEN_NULL, TOKEN_RETURN,
  TOKEN_STATIC, TOKEN_SUPER, TOKEN_THIS, TOKEN_TRUE, TOKEN_VAR, TOKEN_WHILE,
  TOKEN_FIELD, TOKEN_STATIC_FIELD, TOKEN_NAME, TOKEN_NUMBER, TOKEN_STRING, TOKEN_INTERPOLATION,
  TOKEN_LINE, TOKEN_ERROR, TOKEN_EOF
};

struct Keyword {
  const char* name;
  size_t length;
  TokenType type;
};

// ReadName searches this linearly. Each length must equal the length of its name, because matching
// compares the length first and then that many bytes.
const Keyword kKeywords[] = {
    {"break", 5, TOKEN_BREAK},   {"continue", 8, TOKEN_CONTINUE}, {"class", 5, TOKEN_CLASS},
    {"construct", 9, TOKEN_CONSTRUCT}, {"else", 4, TOKEN_ELSE}, {"false", 5, TOKEN_FALSE},
    {"for", 3, TOKEN_FOR},       {"foreign", 7, TOKEN_FOREIGN}, {"if", 2, TOKEN_IF},
    {"import", 6, TOKEN_IMPORT}, {"as", 2, TOKEN_AS},            {"in", 2, TOKEN_IN},
    {"is", 2, TOKEN_IS},         {"null", 4, TOKEN_NULL},        {"return", 6, TOKEN_RETURN},
    {"static", 6, TOKEN_STATIC}, {"super", 5, TOKEN_SUPER},      {"this", 4, TOKEN_THIS},
    {"true", 4, TOKEN_TRUE},     {"var", 3, TOKEN_VAR},          {"while", 5, TOKEN_WHILE},
};

// start points into the source text and is not owned. value holds the number or string of a
// literal token, and WrenMarkCompiler keeps it alive.
struct Token {
  TokenType type = TOKEN_ERROR;
  const char* start = nullptr;
  int length = 0;
  int line = 0;
  Value value = kNullVal;
};

// One parsed runtime attribute entry. hasGroup tells "#!g(k = v)" apart from "#!k = v";
// EmitAttributeMap files ungrouped entries under a null key.
struct Attribute {
  bool hasGroup;
  std::string group;
  std::string key;
  Value value;
};

// Lexer state and shared parse state for one WrenCompile. Every nested Compiler points at the same
// Parser.
struct Parser {
  WrenVM* vm;
  ObjModule* module;
  const char* source;
  const char* tokenStart;
  const char* currentChar;
  int currentLine;
  Token current;
  Token previous;
  // For each open interpolation level, this counts the parentheses still open inside "%(". When a
  // ')' brings the count to zero, NextToken resumes the string.
  int parens[kMaxInterpolationNesting];
  // The number of levels in use; 0 outside any interpolation.
  int numParens;
  bool printErrors;
  // Set by any error, printed or not. AddConstant and EndCompiler both check it.
  bool hasError;
  std::vector<std::pair<int, int>> implicitVars;  // symbol, line of first use
  std::vector<Value> keep;                          // values the collector must see while compiling
  // The sum of the live DepthGuard weights. Past kMaxNestingDepth, parsing unwinds.
  int depth = 0;
  // Ensures the nesting error is reported once per compile.
  bool depthReported = false;
  // While true, MethodCall does not treat a '{' as the start of a block argument.
  bool noBlockArgument = false;
};

// name points into the source or at a literal. depth is the scope depth at declaration, -1 for
// slot 0. isUpvalue is set once a closure captures the local, so leaving its scope emits
// CLOSE_UPVALUE instead of POP.
struct Local {
  const char* name;
  int length;
  int depth;
  bool isUpvalue;
};

// If isLocal is true, index is a local slot of the enclosing function; otherwise it is an upvalue
// index of the enclosing function.
struct CompilerUpvalue {
  bool isLocal;
  int index;
};

// start is the offset just before the loop's first instruction. exitJump and breaks hold the
// operand offsets of forward jumps that EndLoop patches. scopeDepth is the depth when the loop
// starts; break and continue pop the locals deeper than it.
struct Loop {
  int line;  // of the `while` or `for` keyword
  int start;
  int exitJump;
  int scopeDepth;
  std::vector<int> breaks;
  Loop* enclosing;
};

enum SignatureType { SIG_METHOD, SIG_GETTER, SIG_SETTER, SIG_SUBSCRIPT, SIG_SUBSCRIPT_SETTER, SIG_INITIALIZER };

// name is not owned. arity counts every argument, including a setter's value.
struct Signature {
  const char* name;
  int length;
  SignatureType type;
  int arity;
};

// One per class being compiled, living on ClassDefinition's stack. fields numbers instance fields
// by first use. methods and staticMethods hold the symbols already declared, so duplicates can be
// caught. signature points at the method being compiled, for bare super calls.
struct ClassInfo {
  ObjString* name;
  SymbolTable fields;
  std::vector<int> methods;
  std::vector<int> staticMethods;
  bool isForeign;
  bool inStatic;
  Signature* signature;
  std::vector<Attribute> classAttributes;
  std::vector<std::pair<std::string, std::vector<Attribute>>> methodAttributes;
};

}  // namespace

// One per function being compiled, linked to the enclosing one through parent. vm->compiler points
// at the innermost one, so WrenMarkCompiler can walk the whole chain.
struct Compiler {
  Parser* parser;
  Compiler* parent;
  Local locals[kMaxLocals];
  int numLocals;
  CompilerUpvalue upvalues[kMaxUpvalues];
  int scopeDepth;
  // The stack height reached so far, counted by EmitOp and reduced by PopScope. Its peak goes into
  // fn->maxSlots.
  int numSlots;
  int lastOpStart;  // offset of the last instruction emitted with EmitOp
  int prevOpStart;  // offset of the one emitted with EmitOp before it
  // Fusions check this so they never merge an instruction that a jump lands on with the one before
  // it.
  int jumpTarget;   // the latest offset a forward jump was patched to land on
  Loop* loop;
  ClassInfo* enclosingClass;
  ObjFn* fn;
  // Maps each constant to its index in fn->constants, so AddConstant can reuse equal constants.
  // Created on first use.
  ObjMap* constants;
  bool isInitializer;
  bool isMethod;
  std::vector<Attribute> attributes;  // pending, for the next class or method
};

namespace {

// ---------------------------------------------------------------- errors

void PrintError(Parser* parser, int line, const char* label, const char* format, va_list args) {
  // hasError is set even when nothing is printed, so a silent compile still fails.
  parser->hasError = true;
  if (!parser->printErrors) return;
  if (!WrenReportsErrors(parser->vm)) return;
  char message[kMaxErrorLength];
  // The label goes first and the formatted message after it, both in one 1024-byte buffer.
  int length = std::snprintf(message, sizeof message, "%s: ", label);
  if (length < 0) length = 0;
  std::vsnprintf(message + length, sizeof message - static_cast<size_t>(length), format, args);
  const char* moduleName = parser->module->name ? parser->module->name->value : "<unknown>";
  WrenReportError(parser->vm, WREN_ERROR_COMPILE, moduleName, line, message, std::strlen(message));
}

void LexError(Parser* parser, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintError(parser, parser->currentLine, "Error", format, args);
  va_end(args);
}

void Error(Compiler* compiler, const char* format, ...) {
  Token* token = &compiler->parser->previous;
  // The lexer has already reported a TOKEN_ERROR, so a second message for it is suppressed.
  if (token->type == TOKEN_ERROR) return;
  va_list args;
  va_start(args, format);
  if (token->type == TOKEN_LINE) {
    PrintError(compiler->parser, token->line, "Error at newline", format, args);
  } else if (token->type == TOKEN_EOF) {
    PrintError(compiler->parser, token->line, "Error at end of file", format, args);
  } else {
    // Room for "Error at '" (10 characters), a name of up to 64, "...'" (4) and the terminator.
    // Longer tokens are cut to 64 characters followed by "...".
    char label[10 + kMaxMethodName + 4 + 1];
    if (token->length <= kMaxMethodName) {
      std::snprintf(label, sizeof label, "Error at '%.*s'", token->length, token->start);
    } else {
      std::snprintf(label, sizeof label, "Error at '%.*s...'", kMaxMethodName, token->start);
    }
    PrintError(compiler->parser, token->line, label, format, args);
  }
  va_end(args);
}

constexpr int kMaxNestingDepth = 1000;
// A scoped count of recursion depth. The destructor returns the weight even when the limit was
// hit, so depth falls back to zero as the recursion unwinds.
struct DepthGuard {
  Parser* parser;
  bool tooDeep;
  // weight lets one construct count as several levels; MethodCall uses 8 for a block argument.
  explicit DepthGuard(Compiler* c, int weight = 1) : parser(c->parser), tooDeep(false), weight_(weight) {
    parser->depth += weight;
    if (parser->depth > kMaxNestingDepth) {
      tooDeep = true;
      if (!parser->depthReported) {
        parser->depthReported = true;
        Error(c, "Code is nested too deeply.");
      }
      // Skip the rest of the input so parsing unwinds quickly.
      parser->currentChar = parser->currentChar + std::strlen(parser->currentChar);
      parser->current.type = TOKEN_EOF;
    }
  }
  ~DepthGuard() { parser->depth -= weight_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
 private:
  int weight_;
};

// ---------------------------------------------------------------- lexer

bool IsName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Only ASCII digits count.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char PeekChar(Parser* p) { return *p->currentChar; }
// Never reads past the terminator.
char PeekNextChar(Parser* p) { return PeekChar(p) == '\0' ? '\0' : p->currentChar[1]; }
char NextChar(Parser* p) {
  char c = PeekChar(p);
  p->currentChar++;
  // The line count advances here, so every path that consumes a newline counts it.
  if (c == '\n') p->currentLine++;
  return c;
}
bool MatchChar(Parser* p, char c) {
  if (PeekChar(p) != c) return false;
  NextChar(p);
  return true;
}

void MakeToken(Parser* p, TokenType type) {
  p->current.type = type;
  p->current.start = p->tokenStart;
  p->current.length = static_cast<int>(p->currentChar - p->tokenStart);
  p->current.line = p->currentLine;
  // The newline was consumed before this, which raised currentLine, so a line token is given the
  // line it ends.
  if (type == TOKEN_LINE) p->current.line--;
}

// For example, with '=' as c, "==" gives the two-character token and "=" alone gives the
// one-character token.
void TwoCharToken(Parser* p, char c, TokenType two, TokenType one) { MakeToken(p, MatchChar(p, c) ? two : one); }

// Stops at the newline, which NextToken then returns as a line token.
void SkipLineComment(Parser* p) {
  while (PeekChar(p) != '\n' && PeekChar(p) != '\0') NextChar(p);
}

void SkipBlockComment(Parser* p) {
  int nesting = 1;
  while (nesting > 0) {
    if (PeekChar(p) == '\0') {
      LexError(p, "Unterminated block comment.");
      return;
    }
    if (PeekChar(p) == '/' && PeekNextChar(p) == '*') {
      NextChar(p);
      NextChar(p);
      nesting++;
      continue;
    }
    if (PeekChar(p) == '*' && PeekNextChar(p) == '/') {
      NextChar(p);
      NextChar(p);
      nesting--;
      continue;
    }
    NextChar(p);
  }
}

int ReadHexDigit(Parser* p) {
  // Consumes one character. On a non-hex character it steps back, undoing the line count for a
  // newline, and returns -1, leaving that character for the next token.
  char c = NextChar(p);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  p->currentChar--;
  if (c == '\n') p->currentLine--;
  return -1;
}

void MakeNumber(Parser* p, bool isHex) {
  // Cleared first so that a stale ERANGE from earlier code is not taken as an overflow here.
  errno = 0;
  double value;
  if (isHex) {
    // The text is read back from tokenStart; for example, "0xff" gives 255.
    value = static_cast<double>(std::strtoull(p->tokenStart, nullptr, 16));
  } else {
    value = std::strtod(p->tokenStart, nullptr);
  }
  // An out-of-range literal is reported and becomes 0.
  if (errno == ERANGE) {
    LexError(p, "Number literal was too large (%d).", static_cast<int>(sizeof(unsigned long int)));
    value = 0;
  }
  p->current.value = NumVal(value);
  MakeToken(p, TOKEN_NUMBER);
}

void ReadHexNumber(Parser* p) {
  // NextToken already consumed the 0 of "0x".
  NextChar(p);  // the x
  while (ReadHexDigit(p) != -1) continue;
  MakeNumber(p, true);
}

void ReadNumber(Parser* p) {
  while (IsDigit(PeekChar(p))) NextChar(p);
  // A dot counts as part of the number only when a digit follows it, so "1.abs" lexes as 1
  // followed by a method call.
  if (PeekChar(p) == '.' && IsDigit(PeekNextChar(p))) {
    NextChar(p);
    while (IsDigit(PeekChar(p))) NextChar(p);
  }
  // An exponent may carry a sign: "2e3", "2e+3" and "2E-3" are accepted, while "2e" alone is an
  // error.
  if (MatchChar(p, 'e') || MatchChar(p, 'E')) {
    if (!MatchChar(p, '+')) MatchChar(p, '-');
    if (!IsDigit(PeekChar(p))) LexError(p, "Unterminated scientific notation.");
    while (IsDigit(PeekChar(p))) NextChar(p);
  }
  MakeNumber(p, false);
}

void ReadName(Parser* p, TokenType type, char firstChar) {
  (void)firstChar;
  while (IsName(PeekChar(p)) || IsDigit(PeekChar(p))) NextChar(p);
  // Every keyword starts with a letter, so names lexed as fields, which start with '_', never
  // match one.
  size_t length = static_cast<size_t>(p->currentChar - p->tokenStart);
  for (const Keyword& k : kKeywords) {
    if (length == k.length && std::memcmp(p->tokenStart, k.name, length) == 0) {
      type = k.type;
      break;
    }
  }
  p->current.value = kNullVal;
  MakeToken(p, type);
}

int ReadHexEscape(Parser* p, int digits, const char* description) {
  int value = 0;
  for (int i = 0; i < digits; i++) {
    if (PeekChar(p) == '"' || PeekChar(p) == '\0') {
      LexError(p, "Incomplete %s escape sequence.", description);
      p->currentChar--;
      break;
    }
    int digit = ReadHexDigit(p);
    if (digit == -1) {
      LexError(p, "Invalid %s escape sequence.", description);
      break;
    }
    // Digits accumulate most significant first: "41" gives 4, then 4 * 16 | 1 = 65.
    value = (value * 16) | digit;
  }
  return value;
}

void ReadUnicodeEscape(Parser* p, std::string& out, int length) {
  int value = ReadHexEscape(p, length, "Unicode");
  int n = WrenUtf8EncodeNumBytes(value);
  if (n != 0) {
    uint8_t bytes[4];
    WrenUtf8Encode(value, bytes);
    out.append(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
  }
}

void FinishString(Parser* p, const std::string& text, TokenType type) {
  // The text becomes a VM string held in current.value, where WrenMarkCompiler finds it.
  p->current.value = WrenNewStringLength(p->vm, text.data(), text.size());
  MakeToken(p, type);
}

void ReadRawString(Parser* p) {
  std::string text;
  // NextToken consumed the first quote; these two calls skip the other two.
  NextChar(p);
  NextChar(p);
  for (;;) {
    char c = PeekChar(p);
    if (c == '\0') {
      LexError(p, "Unterminated raw string.");
      break;
    }
    if (c == '"' && PeekNextChar(p) == '"' && p->currentChar[2] == '"') {
      NextChar(p);
      NextChar(p);
      NextChar(p);
      break;
    }
    NextChar(p);
    // Carriage returns are dropped, so a CRLF source gives the same text as an LF one.
    if (c != '\r') text.push_back(c);
  }
  // When the opening or closing quotes stand on their own line (whitespace aside), that line is not part
  // of the string.
  size_t begin = 0;
  size_t end = text.size();
  size_t firstNewline = text.find('\n');
  // Example: three quotes, a newline, "  hi", a newline, then "  " and three quotes give the text
  // "\n  hi\n  ". Nothing precedes the first newline, so begin is 1. Only spaces follow the last
  // newline, at index 5, so end is 5 and the string is "  hi".
  if (firstNewline != std::string::npos && text.find_first_not_of(" \t") == firstNewline) begin = firstNewline + 1;
  size_t lastNewline = text.rfind('\n');
  if (lastNewline != std::string::npos && lastNewline >= begin &&
      text.find_first_not_of(" \t", lastNewline + 1) == std::string::npos) {
    end = lastNewline;
  }
  if (end < begin) end = begin;
  FinishString(p, text.substr(begin, end - begin), TOKEN_STRING);
}

void ReadString(Parser* p) {
  std::string text;
  TokenType type = TOKEN_STRING;
  for (;;) {
    char c = NextChar(p);
    // The closing quote ends the text without being added to it.
    if (c == '"') break;
    if (c == '\r') continue;
    if (c == '\0') {
      LexError(p, "Unterminated string.");
      p->currentChar--;
      break;
    }
    // "%(" ends this piece as a TOKEN_INTERPOLATION and opens a level with one paren counted. "a
    // %(b) c" lexes as INTERPOLATION "a ", NAME b, then STRING " c", because the ')' after b
    // resumes ReadString.
    if (c == '%') {
      if (p->numParens < kMaxInterpolationNesting) {
        // The end of the source is never consumed: the string must still see it.
        char next = PeekChar(p);
        if (next != '\0') NextChar(p);
        if (next != '(') LexError(p, "Expect '(' after '%%'.");
        p->parens[p->numParens++] = 1;
        type = TOKEN_INTERPOLATION;
        break;
      }
      // Beyond 8 levels the '%' is reported and then kept as an ordinary character.
      LexError(p, "Interpolation may only nest %d levels deep.", kMaxInterpolationNesting);
    }
    if (c == '\\') {
      if (PeekChar(p) == '\0') continue;  // reported as an unterminated string
      switch (NextChar(p)) {
        case '"': text.push_back('"'); break;
        case '\\': text.push_back('\\'); break;
        case '%': text.push_back('%'); break;
        // "\0" adds a NUL byte; the std::string length keeps it.
        case '0': text.push_back('\0'); break;
        case 'a': text.push_back('\a'); break;
        case 'b': text.push_back('\b'); break;
        case 'e': text.push_back('\33'); break;
        case 'f': text.push_back('\f'); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        case 'u': ReadUnicodeEscape(p, text, 4); break;
        case 'U': ReadUnicodeEscape(p, text, 8); break;
        case 'v': text.push_back('\v'); break;
        // Two hex digits give one byte; for example, "\x41" is 65.
        case 'x': text.push_back(static_cast<char>(ReadHexEscape(p, 2, "byte"))); break;
        // Reports the character that follows the backslash.
        default: LexError(p, "Invalid escape character '%c'.", *(p->currentChar - 1)); break;
      }
    } else {
      text.push_back(c);
    }
  }
  FinishString(p, text, type);
}

// Reads the next token into `p->current`. One switch over the first character, each case a line or two.
void NextToken(Parser* p) {
  // previous always receives the last token read. Once the end is reached, current stays EOF.
  p->previous = p->current;
  if (p->current.type == TOKEN_EOF) return;
  while (PeekChar(p) != '\0') {
    p->tokenStart = p->currentChar;
    char c = NextChar(p);
    switch (c) {
      case '(':
        // Inside an interpolation each '(' deepens the count. In "%(f(x))" the first ')' only
        // closes f's call, and the second resumes the string.
        if (p->numParens > 0) p->parens[p->numParens - 1]++;
        MakeToken(p, TOKEN_LEFT_PAREN);
        return;
      case ')':
        if (p->numParens > 0 && --p->parens[p->numParens - 1] == 0) {
          p->numParens--;
          ReadString(p);
          return;
        }
        MakeToken(p, TOKEN_RIGHT_PAREN);
        return;
      case '[': MakeToken(p, TOKEN_LEFT_BRACKET); return;
      case ']': MakeToken(p, TOKEN_RIGHT_BRACKET); return;
      case '{': MakeToken(p, TOKEN_LEFT_BRACE); return;
      case '}': MakeToken(p, TOKEN_RIGHT_BRACE); return;
      case ':': MakeToken(p, TOKEN_COLON); return;
      case ',': MakeToken(p, TOKEN_COMMA); return;
      case '*': MakeToken(p, TOKEN_STAR); return;
      case '%': MakeToken(p, TOKEN_PERCENT); return;
      case '#': {
        // A "#!/" on the first line is skipped like a comment. Anywhere else, '#' starts an
        // attribute.
        if (p->currentLine == 1 && PeekChar(p) == '!' && PeekNextChar(p) == '/') {
          SkipLineComment(p);
          break;
        }
        MakeToken(p, TOKEN_HASH);
        return;
      }
      case '^': MakeToken(p, TOKEN_CARET); return;
      case '+': MakeToken(p, TOKEN_PLUS); return;
      case '-': MakeToken(p, TOKEN_MINUS); return;
      case '~': MakeToken(p, TOKEN_TILDE); return;
      case '?': MakeToken(p, TOKEN_QUESTION); return;
      case '|': TwoCharToken(p, '|', TOKEN_PIPEPIPE, TOKEN_PIPE); return;
      case '&': TwoCharToken(p, '&', TOKEN_AMPAMP, TOKEN_AMP); return;
      case '=': TwoCharToken(p, '=', TOKEN_EQEQ, TOKEN_EQ); return;
      case '!': TwoCharToken(p, '=', TOKEN_BANGEQ, TOKEN_BANG); return;
      case '.':
        if (MatchChar(p, '.')) {
          TwoCharToken(p, '.', TOKEN_DOTDOTDOT, TOKEN_DOTDOT);
          return;
        }
        MakeToken(p, TOKEN_DOT);
        return;
      case '/':
        if (MatchChar(p, '/')) {
          SkipLineComment(p);
          break;
        }
        if (MatchChar(p, '*')) {
          SkipBlockComment(p);
          break;
        }
        MakeToken(p, TOKEN_SLASH);
        return;
      case '<':
        if (MatchChar(p, '<')) MakeToken(p, TOKEN_LTLT);
        else TwoCharToken(p, '=', TOKEN_LTEQ, TOKEN_LT);
        return;
      case '>':
        if (MatchChar(p, '>')) MakeToken(p, TOKEN_GTGT);
        else TwoCharToken(p, '=', TOKEN_GTEQ, TOKEN_GT);
        return;
      case '\n': MakeToken(p, TOKEN_LINE); return;
      // A run of whitespace yields no token; the loop reads on.
      case ' ': case '\r': case '\t':
        while (PeekChar(p) == ' ' || PeekChar(p) == '\r' || PeekChar(p) == '\t') NextChar(p);
        break;
      case '"':
        if (PeekChar(p) == '"' && PeekNextChar(p) == '"') {
          ReadRawString(p);
          return;
        }
        ReadString(p);
        return;
      case '_':
        // "_name" is a field and "__name" is a static field; ReadName reads the rest of the name.
        ReadName(p, PeekChar(p) == '_' ? TOKEN_STATIC_FIELD : TOKEN_FIELD, c);
        return;
      case '0':
        // "0x" starts a hex literal; other leading zeros read as decimal.
        if (PeekChar(p) == 'x') {
          ReadHexNumber(p);
          return;
        }
        ReadNumber(p);
        return;
      default:
        if (IsName(c)) {
          ReadName(p, TOKEN_NAME, c);
        } else if (IsDigit(c)) {
          ReadNumber(p);
        } else {
          // Printable ASCII is shown as it is; other bytes are shown in hex.
          if (c >= 32 && c <= 126) {
            LexError(p, "Invalid character '%c'.", c);
          } else {
            LexError(p, "Invalid byte 0x%x.", static_cast<unsigned>(static_cast<uint8_t>(c)));
          }
          // A zero-length error token. Error skips TOKEN_ERROR, so the parser adds no second
          // message.
          p->current.type = TOKEN_ERROR;
          p->current.length = 0;
        }
        return;
    }
  }
  // At the end of input the EOF token has zero length and sits at the terminator.
  p->tokenStart = p->currentChar;
  MakeToken(p, TOKEN_EOF);
}

// ---------------------------------------------------------------- parsing helpers

TokenType Peek(Compiler* c) { return c->parser->current.type; }

bool Match(Compiler* c, TokenType expected) {
  // The parser advances only on a match.
  if (Peek(c) != expected) return false;
  NextToken(c->parser);
  return true;
}

void Consume(Compiler* c, TokenType expected, const char* message) {
  // Always advances one token. On a mismatch it reports an error, and if the very next token is
  // the expected one it skips that too, so one stray token does not cascade into more errors.
  NextToken(c->parser);
  if (c->parser->previous.type != expected) {
    Error(c, message);
    if (c->parser->current.type == expected) NextToken(c->parser);
  }
}

bool MatchLine(Compiler* c) {
  // Swallows a whole run of newlines, so blank lines count as one separator.
  if (!Match(c, TOKEN_LINE)) return false;
  while (Match(c, TOKEN_LINE)) continue;
  return true;
}

void IgnoreNewlines(Compiler* c) { MatchLine(c); }

void ConsumeLine(Compiler* c, const char* message) {
  Consume(c, TOKEN_LINE, message);
  IgnoreNewlines(c);
}

// A method call may continue on the next line: when the current token is a newline and the next code
// (past blank lines and line comments) starts with a single ".", the newlines are skipped.
void AllowLineBeforeDot(Compiler* c) {
  // Example: "list" then a newline then "  .map { ... }" continues the call, but a next line
  // starting with ".." (a range) does not. The scan reads raw characters ahead of the lexer
  // without consuming them, and it skips only '//' comments.
  if (Peek(c) != TOKEN_LINE) return;
  const char* p = c->parser->currentChar;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (p[0] == '/' && p[1] == '/') {
      while (*p != '\n' && *p != '\0') p++;
      continue;
    }
    break;
  }
  if (p[0] != '.' || p[1] == '.') return;
  while (Match(c, TOKEN_LINE)) continue;
}

// ---------------------------------------------------------------- emitting

int EmitByte(Compiler* c, int byte) {
  // One debug line entry per byte, so lines index the same way as code. The entry is the line of
  // the token just consumed. The function returns the byte's offset.
  WrenVM* vm = c->parser->vm;
  BufferWrite(vm, c->fn->code, static_cast<uint8_t>(byte));
  BufferWrite(vm, c->fn->debug->lines, c->parser->previous.line);
  return c->fn->code.count - 1;
}

void EmitOp(Compiler* c, Code op) {
  // Only instructions emitted through here update lastOpStart, prevOpStart and numSlots. Opcodes
  // written with EmitByte (in DiscardLocals, break, continue and FOR_NEXT) update none of them.
  c->prevOpStart = c->lastOpStart;
  c->lastOpStart = c->fn->code.count;
  EmitByte(c, op);
  c->numSlots += kStackEffects[op];
  if (c->numSlots > c->fn->maxSlots) c->fn->maxSlots = c->numSlots;
}

void EmitShort(Compiler* c, int arg) {
  // The most significant byte comes first: 0x1234 is written as 0x12, then 0x34.
  EmitByte(c, (arg >> 8) & 0xff);
  EmitByte(c, arg & 0xff);
}

int EmitByteArg(Compiler* c, Code op, int arg) {
  EmitOp(c, op);
  return EmitByte(c, arg);
}

void EmitShortArg(Compiler* c, Code op, int arg) {
  EmitOp(c, op);
  EmitShort(c, arg);
}

int EmitJump(Compiler* c, Code op) {
  // PatchJump overwrites the 0xffff placeholder. The return value is the offset of the first
  // operand byte.
  EmitOp(c, op);
  EmitByte(c, 0xff);
  return EmitByte(c, 0xff) - 1;
}

void PatchJump(Compiler* c, int offset) {
  // The instruction emitted next is a jump target, so no fusion may merge it with what precedes
  // it.
  c->jumpTarget = c->fn->code.count;
  // The distance runs from the end of the 2-byte operand to the current end: an operand at 10 with
  // 30 bytes emitted gives 18.
  int jump = c->fn->code.count - offset - 2;
  if (jump > kMaxJump) Error(c, "Too much code to jump over.");
  c->fn->code.data[offset] = static_cast<uint8_t>((jump >> 8) & 0xff);
  c->fn->code.data[offset + 1] = static_cast<uint8_t>(jump & 0xff);
}

int AddConstant(Compiler* c, Value constant) {
  // After any error, no constants are added. The -1 becomes a 0xffff operand in a function that
  // EndCompiler then discards.
  if (c->parser->hasError) return -1;
  WrenVM* vm = c->parser->vm;
  if (c->constants != nullptr) {
    // Equal constants share one index, so a repeated literal is stored once per function.
    Value existing = WrenMapGet(c->constants, constant);
    if (existing != kUndefinedVal) return static_cast<int>(AsNum(existing));
  }
  if (c->fn->constants.count < kMaxConstants) {
    // The constant is rooted while it is appended and the map may be created, because both steps
    // allocate.
    if (IsObj(constant)) WrenPushRoot(vm, AsObj(constant));
    BufferWrite(vm, c->fn->constants, constant);
    if (c->constants == nullptr) c->constants = WrenNewMap(vm);
    WrenMapSet(vm, c->constants, constant, NumVal(c->fn->constants.count - 1));
    if (IsObj(constant)) WrenPopRoot(vm);
  } else {
    // When the table is full, the error is reported and the last index is returned so emission can
    // carry on.
    Error(c, "A function may only contain %d unique constants.", kMaxConstants);
  }
  return c->fn->constants.count - 1;
}

void EmitConstant(Compiler* c, Value value) {
  int constant = AddConstant(c, value);
  EmitShortArg(c, CODE_CONSTANT, constant);
}

// ---------------------------------------------------------------- scopes and variables

void InitCompiler(Compiler* c, Parser* parser, Compiler* parent, bool isMethod) {
  // Slot 0 is reserved. In methods it is named "this"; elsewhere it is unnamed, so ResolveLocal
  // never matches it.
  c->parser = parser;
  c->parent = parent;
  c->loop = nullptr;
  c->enclosingClass = nullptr;
  c->isInitializer = false;
  c->isMethod = isMethod;
  c->fn = nullptr;
  c->constants = nullptr;
  c->lastOpStart = -1;
  c->prevOpStart = -1;
  c->jumpTarget = -1;
  // Registers itself before WrenNewFunction allocates, so a collection during that allocation
  // already reaches this compiler, its parser and its parents.
  parser->vm->compiler = c;
  c->numLocals = 1;
  c->numSlots = c->numLocals;
  if (isMethod) {
    c->locals[0].name = "this";
    c->locals[0].length = 4;
  } else {
    c->locals[0].name = nullptr;
    c->locals[0].length = 0;
  }
  c->locals[0].depth = -1;
  c->locals[0].isUpvalue = false;
  // Top-level module code starts at scope depth -1, where declarations become module variables.
  // Nested functions start at depth 0.
  c->scopeDepth = parent == nullptr ? -1 : 0;
  c->fn = WrenNewFunction(parser->vm, parser->module, c->numLocals);
}

int AddLocal(Compiler* c, const char* name, int length) {
  // No bounds check here; DeclareVariableNamed and ForStatement check kMaxLocals first.
  Local* local = &c->locals[c->numLocals];
  local->name = name;
  local->length = length;
  local->depth = c->scopeDepth;
  local->isUpvalue = false;
  return c->numLocals++;
}

// A name with a lowercase first letter is a method call on this when used inside a class. As a
// module variable, it may not be used before its definition.
bool IsLocalName(const char* name) { return name[0] >= 'a' && name[0] <= 'z'; }

int ImplicitLine(Parser* p, int symbol) {
  // The line where an implicit symbol was first used, or -1 if it was never used before its
  // definition.
  for (auto& iv : p->implicitVars)
    if (iv.first == symbol) return iv.second;
  return -1;
}

int DeclareVariableNamed(Compiler* c, const char* name, int length, Token* token) {
  if (length > kMaxVariableName) {
    Error(c, "Variable name cannot be longer than %d characters.", kMaxVariableName);
  }
  if (c->scopeDepth == -1) {
    // At module level the variable lives in the module's table. If Name saw the name earlier, a
    // symbol holding kUndefinedVal already exists.
    ObjModule* module = c->parser->module;
    std::string_view n(name, static_cast<size_t>(length));
    int symbol = module->variableNames->Find(n);
    if (symbol >= 0) {
      if (module->variables.data[symbol] != kUndefinedVal) {
        Error(c, "Module variable is already defined.");
        return symbol;
      }
      int line = ImplicitLine(c->parser, symbol);
      // Using a lowercase name before its definition is an error. Capitalized names may be used
      // early, so a class above can refer to class B defined below it.
      if (line >= 0 && IsLocalName(name)) {
        Error(c, "Variable '%.*s' referenced before this definition (first use at line %d).", length, name, line);
      }
      // Marks the placeholder as defined. The value itself is stored at run time by the code that
      // DefineVariable emits.
      module->variables.data[symbol] = kNullVal;
      return symbol;
    }
    if (module->variables.count >= kMaxModuleVars) {
      Error(c, "Too many module variables defined.");
      return 0;
    }
    symbol = module->variableNames->Add(n);
    BufferWrite(c->parser->vm, module->variables, kNullVal);
    return symbol;
  }
  (void)token;
  // Only the current scope is searched. A local may shadow one from an outer scope but may not
  // repeat one in its own scope.
  for (int i = c->numLocals - 1; i >= 0; i--) {
    Local* local = &c->locals[i];
    if (local->depth < c->scopeDepth) break;
    if (local->length == length && std::memcmp(name, local->name, static_cast<size_t>(length)) == 0) {
      Error(c, "Variable is already declared in this scope.");
      return i;
    }
  }
  if (c->numLocals == kMaxLocals) {
    Error(c, "Cannot declare more than %d variables in one scope.", kMaxLocals);
    return -1;
  }
  return AddLocal(c, name, length);
}

int DeclareVariable(Compiler* c, Token* token) {
  if (token == nullptr) token = &c->parser->previous;
  return DeclareVariableNamed(c, token->start, token->length, token);
}

int DeclareNamedVariable(Compiler* c) {
  Consume(c, TOKEN_NAME, "Expect variable name.");
  return DeclareVariable(c, nullptr);
}

void DefineVariable(Compiler* c, int symbol) {
  // A local's value already sits in its stack slot, so only module variables need code: a store,
  // then a pop.
  if (c->scopeDepth >= 0) return;
  EmitShortArg(c, CODE_STORE_MODULE_VAR, symbol);
  EmitOp(c, CODE_POP);
}

void PushScope(Compiler* c) { c->scopeDepth++; }

int DiscardLocals(Compiler* c, int depth) {
  // Emits the pops for locals at the given depth or deeper without forgetting them, so break and
  // continue can leave a loop while later code in the block still sees those locals.
  int local = c->numLocals - 1;
  while (local >= 0 && c->locals[local].depth >= depth) {
    if (c->locals[local].isUpvalue) {
      EmitByte(c, CODE_CLOSE_UPVALUE);
    } else {
      EmitByte(c, CODE_POP);
    }
    local--;
  }
  // Returns the number of locals discarded.
  return c->numLocals - local - 1;
}

void PopScope(Compiler* c) {
  int popped = DiscardLocals(c, c->scopeDepth);
  // numSlots is reduced by hand, because DiscardLocals emits with EmitByte, which does not count
  // slots.
  c->numLocals -= popped;
  c->numSlots -= popped;
  c->scopeDepth--;
}

int ResolveLocal(Compiler* c, const char* name, int length) {
  // Searches newest first, so an inner declaration shadows an outer one.
  for (int i = c->numLocals - 1; i >= 0; i--) {
    if (c->locals[i].length == length && c->locals[i].name &&
        std::memcmp(name, c->locals[i].name, static_cast<size_t>(length)) == 0)
      return i;
  }
  return -1;
}

int AddUpvalue(Compiler* c, bool isLocal, int index) {
  // A variable captured twice shares one upvalue.
  for (int i = 0; i < c->fn->numUpvalues; i++) {
    CompilerUpvalue* u = &c->upvalues[i];
    if (u->index == index && u->isLocal == isLocal) return i;
  }
  if (c->fn->numUpvalues == kMaxUpvalues) {
    Error(c, "Function may not have more than %d upvalues.", kMaxUpvalues);
    return 0;
  }
  c->upvalues[c->fn->numUpvalues].isLocal = isLocal;
  c->upvalues[c->fn->numUpvalues].index = index;
  return c->fn->numUpvalues++;
}

int FindUpvalue(Compiler* c, const char* name, int length) {
  // Top-level code has nothing to capture.
  if (c->parent == nullptr) return -1;
  // A method directly in a class body captures only names starting with '_'. These are the static
  // fields that StaticField declares as locals of the class's scope. Other names fall through to
  // module variables or to calls on this.
  if (name[0] != '_' && c->parent->enclosingClass != nullptr && c->isMethod) return -1;
  int local = ResolveLocal(c->parent, name, length);
  if (local != -1) {
    // Marked so that leaving the parent's scope closes the upvalue instead of popping it.
    c->parent->locals[local].isUpvalue = true;
    return AddUpvalue(c, true, local);
  }
  // Recurses outward, chaining through each enclosing function's upvalues.
  int upvalue = FindUpvalue(c->parent, name, length);
  if (upvalue != -1) return AddUpvalue(c, false, upvalue);
  return -1;
}

enum Scope { SCOPE_LOCAL, SCOPE_UPVALUE, SCOPE_MODULE };

struct Variable {
  int index;
  Scope scope;
};

Variable ResolveNonmodule(Compiler* c, const char* name, int length) {
  Variable v;
  v.scope = SCOPE_LOCAL;
  v.index = ResolveLocal(c, name, length);
  if (v.index != -1) return v;
  v.scope = SCOPE_UPVALUE;
  v.index = FindUpvalue(c, name, length);
  return v;
}

Variable ResolveName(Compiler* c, const char* name, int length) {
  // Looks in locals, then upvalues, then module variables; the index is -1 if none has the name.
  Variable v = ResolveNonmodule(c, name, length);
  if (v.index != -1) return v;
  v.scope = SCOPE_MODULE;
  v.index = c->parser->module->variableNames->Find(std::string_view(name, static_cast<size_t>(length)));
  return v;
}

// True when the instruction at c->lastOpStart is the last one emitted, is [length] bytes long, and no jump
// lands after it: only then may it be fused with the instruction about to be emitted.
bool LastOpIsFusable(Compiler* c, Code op, int length) {
  int last = c->lastOpStart;
  return last >= 0 && last + length == c->fn->code.count && c->jumpTarget != c->fn->code.count &&
         c->fn->code.data[last] == op;
}

// The slot of the local the last instruction loads, when that instruction is a local load that ends the
// code; -1 otherwise.
int LastOpLocalSlot(Compiler* c) {
  int last = c->lastOpStart;
  if (last < 0) return -1;
  Code op = static_cast<Code>(c->fn->code.data[last]);
  // LOAD_LOCAL_0 to LOAD_LOCAL_8 are one byte, with the slot in the opcode. LOAD_LOCAL takes a
  // byte operand.
  if (op >= CODE_LOAD_LOCAL_0 && op <= CODE_LOAD_LOCAL_8 && last + 1 == c->fn->code.count) return op - CODE_LOAD_LOCAL_0;
  if (op == CODE_LOAD_LOCAL && last + 2 == c->fn->code.count) return c->fn->code.data[last + 1];
  return -1;
}

// Takes back the code from [offset] on, to emit it again fused; [slots] is the stack effect taken back.
void RewindTo(Compiler* c, int offset, int slots) {
  c->fn->code.count = offset;
  c->fn->debug->lines.count = offset;
  c->numSlots -= slots;
  c->lastOpStart = -1;  // what came before is not known to be fusable any more
}

void LoadLocal(Compiler* c, int slot) {
  // Two locals loaded one after the other (operands of a binary operator, a receiver and its argument)
  // become one instruction.
  int first = LastOpLocalSlot(c);
  // Not done when a jump lands at the current end, because the previous load may be skipped on
  // that path. Example: loading slot 1 and then slot 2 gives LOAD_LOCALS 1 2 in place of
  // LOAD_LOCAL_1 and LOAD_LOCAL_2.
  if (first >= 0 && c->jumpTarget != c->fn->code.count) {
    // The first load's stack effect of one is taken back before the pair is emitted.
    RewindTo(c, c->lastOpStart, 1);
    EmitOp(c, CODE_LOAD_LOCALS);
    EmitByte(c, first);
    EmitByte(c, slot);
    return;
  }
  // Slots 0 to 8 have one-byte opcodes; higher slots take a byte operand.
  if (slot <= 8) {
    EmitOp(c, static_cast<Code>(CODE_LOAD_LOCAL_0 + slot));
    return;
  }
  EmitByteArg(c, CODE_LOAD_LOCAL, slot);
}

void LoadVariable(Compiler* c, Variable v) {
  switch (v.scope) {
    case SCOPE_LOCAL: LoadLocal(c, v.index); break;
    case SCOPE_UPVALUE: EmitByteArg(c, CODE_LOAD_UPVALUE, v.index); break;
    case SCOPE_MODULE: EmitShortArg(c, CODE_LOAD_MODULE_VAR, v.index); break;
  }
}

// In a method, "this" is slot 0. In a function nested inside a method, it resolves to an upvalue
// that captures that slot.
void LoadThis(Compiler* c) { LoadVariable(c, ResolveNonmodule(c, "this", 4)); }

void LoadCoreVariable(Compiler* c, const char* name) {
  // Looks the name up in the module's own variables; a missing name falls back to symbol 0.
  int symbol = c->parser->module->variableNames->Find(name);
  EmitShortArg(c, CODE_LOAD_MODULE_VAR, symbol < 0 ? 0 : symbol);
}

ObjFn* EndCompiler(Compiler* c, const char* debugName, int debugNameLength) {
  // On error, no END is emitted and nothing is added to the parent, but vm->compiler is still
  // restored.
  if (c->parser->hasError) {
    c->parser->vm->compiler = c->parent;
    return nullptr;
  }
  EmitOp(c, CODE_END);
  WrenFunctionBindName(c->parser->vm, c->fn, debugName, static_cast<size_t>(debugNameLength));
  if (c->parent != nullptr) {
    int constant = AddConstant(c->parent, ObjVal(c->fn));
    // The parent creates the closure: CLOSURE names the function's constant and is followed by an
    // (isLocal, index) byte pair per upvalue. InstructionLength relies on this layout.
    EmitShortArg(c->parent, CODE_CLOSURE, constant);
    for (int i = 0; i < c->fn->numUpvalues; i++) {
      EmitByte(c->parent, c->upvalues[i].isLocal ? 1 : 0);
      EmitByte(c->parent, c->upvalues[i].index);
    }
  }
  c->parser->vm->compiler = c->parent;
  return c->fn;
}

// ---------------------------------------------------------------- grammar

enum Precedence {
  // Ordered from lowest to highest. ParsePrecedence keeps applying infix rules while the next
  // token's precedence is at least the one requested.
  PREC_NONE, PREC_LOWEST, PREC_ASSIGNMENT, PREC_CONDITIONAL, PREC_LOGICAL_OR, PREC_LOGICAL_AND,
  PREC_EQUALITY, PREC_IS, PREC_COMPARISON, PREC_BITWISE_OR, PREC_BITWISE_XOR, PREC_BITWISE_AND,
  PREC_BITWISE_SHIFT, PREC_RANGE, PREC_TERM, PREC_FACTOR, PREC_UNARY, PREC_CALL, PREC_PRIMARY
};

using GrammarFn = void (*)(Compiler*, bool canAssign);
using SignatureFn = void (*)(Compiler*, Signature*);

struct GrammarRule {
  // prefix parses a token that starts an expression, and infix one that follows an expression.
  // method parses the signature of a method declared in a class body. name is the operator's
  // method name.
  GrammarFn prefix;
  GrammarFn infix;
  SignatureFn method;
  Precedence precedence;
  const char* name;
};

const GrammarRule* GetRule(TokenType type);


void Expression(Compiler* c);
void Statement(Compiler* c);
void Definition(Compiler* c);
void ParsePrecedence(Compiler* c, Precedence precedence);

bool FinishBlock(Compiler* c) {
  // Returns true only for a one-line expression body such as "{ x + 1 }", whose value is left on
  // the stack. "{}" and bodies starting with a newline are statement blocks and return false.
  if (Match(c, TOKEN_RIGHT_BRACE)) return false;
  if (!MatchLine(c)) {
    Expression(c);
    Consume(c, TOKEN_RIGHT_BRACE, "Expect '}' at end of block.");
    return true;
  }
  if (Match(c, TOKEN_RIGHT_BRACE)) return false;
  do {
    Definition(c);
    ConsumeLine(c, "Expect newline after statement.");
  } while (Peek(c) != TOKEN_RIGHT_BRACE && Peek(c) != TOKEN_EOF);
  Consume(c, TOKEN_RIGHT_BRACE, "Expect '}' at end of block.");
  return false;
}

void FinishBody(Compiler* c) {
  bool isExpressionBody = FinishBlock(c);
  // A constructor returns this (slot 0), an expression body returns its value, and a statement
  // body returns null. For example, "foo { 1 }" returns 1.
  if (c->isInitializer) {
    if (isExpressionBody) EmitOp(c, CODE_POP);
    EmitOp(c, CODE_LOAD_LOCAL_0);
  } else if (!isExpressionBody) {
    EmitOp(c, CODE_NULL);
  }
  EmitOp(c, CODE_RETURN);
}

void ValidateNumParameters(Compiler* c, int numArgs) {
  // Reported only at exactly 17, so an overlong list gives a single error.
  if (numArgs == kMaxParameters + 1) {
    Error(c, "Methods cannot have more than %d parameters.", kMaxParameters);
  }
}

void FinishParameterList(Compiler* c, Signature* signature) {
  do {
    // Parameters become locals after slot 0, in order.
    IgnoreNewlines(c);
    ValidateNumParameters(c, ++signature->arity);
    DeclareNamedVariable(c);
  } while (Match(c, TOKEN_COMMA));
}

int MethodSymbol(Compiler* c, const char* name, int length) {
  return WrenSignatureSymbol(c->parser->vm, name, static_cast<size_t>(length));
}

void SignatureParameterList(std::string& out, int numParams, char leftBracket, char rightBracket) {
  out.push_back(leftBracket);
  // Writes at most 16 underscores, even when more arguments were parsed after an error.
  for (int i = 0; i < numParams && i < kMaxParameters; i++) {
    if (i > 0) out.push_back(',');
    out.push_back('_');
  }
  out.push_back(rightBracket);
}

std::string SignatureToString(Signature* s) {
  // Examples: method "foo(_,_)", getter "foo", setter "foo=(_)", subscript "[_]", subscript setter
  // "[_]=(_)" (arity 2), initializer "init new(_)". These strings are the names
  // WrenSignatureSymbol interns.
  std::string name;
  if (s->type == SIG_INITIALIZER) name = "init ";
  name.append(s->name, static_cast<size_t>(s->length));
  switch (s->type) {
    case SIG_METHOD: SignatureParameterList(name, s->arity, '(', ')'); break;
    case SIG_GETTER: break;
    case SIG_SETTER:
      name.push_back('=');
      SignatureParameterList(name, 1, '(', ')');
      break;
    case SIG_SUBSCRIPT: SignatureParameterList(name, s->arity, '[', ']'); break;
    case SIG_SUBSCRIPT_SETTER:
      // The arity counts the assigned value, which is listed after the '='.
      SignatureParameterList(name, s->arity - 1, '[', ']');
      name.push_back('=');
      SignatureParameterList(name, 1, '(', ')');
      break;
    case SIG_INITIALIZER: SignatureParameterList(name, s->arity, '(', ')'); break;
  }
  return name;
}

int SignatureSymbol(Compiler* c, Signature* s) {
  std::string name = SignatureToString(s);
  return MethodSymbol(c, name.data(), static_cast<int>(name.size()));
}

Signature SignatureFromToken(Compiler* c, SignatureType type) {
  Signature s;
  Token* token = &c->parser->previous;
  s.name = token->start;
  s.length = token->length;
  s.type = type;
  s.arity = 0;
  if (s.length > kMaxMethodName) {
    Error(c, "Method names cannot be longer than %d characters.", kMaxMethodName);
    // The length is truncated after the error so later signature strings stay bounded.
    s.length = kMaxMethodName;
  }
  return s;
}

void FinishArgumentList(Compiler* c, Signature* signature) {
  do {
    IgnoreNewlines(c);
    ValidateNumParameters(c, ++signature->arity);
    Expression(c);
  } while (Match(c, TOKEN_COMMA));
  IgnoreNewlines(c);
}

void CallMethod(Compiler* c, int numArgs, const char* name) {
  // name must already be a full signature, such as "addCore_(_)"; the opcode is CALL_0 plus
  // numArgs.
  int symbol = MethodSymbol(c, name, static_cast<int>(std::strlen(name)));
  EmitShortArg(c, static_cast<Code>(CODE_CALL_0 + numArgs), symbol);
}

// Super-call constant slots must be distinct per call site, so they bypass the constant de-duplication.
int AddSuperConstant(Compiler* c) {
  if (c->fn->constants.count >= kMaxConstants) {
    Error(c, "A function may only contain %d unique constants.", kMaxConstants);
    return 0;
  }
  // A null placeholder; WrenBindMethodCode stores the superclass here once the class exists.
  BufferWrite(c->parser->vm, c->fn->constants, kNullVal);
  return c->fn->constants.count - 1;
}

void EmitCall(Compiler* c, Code instruction, Signature* signature) {
  int symbol = SignatureSymbol(c, signature);
  EmitShortArg(c, static_cast<Code>(instruction + signature->arity), symbol);
  // Super calls carry a second 2-byte operand, the constant index, which WrenBindMethodCode reads
  // at ip + 3.
  if (instruction == CODE_SUPER_0) EmitShort(c, AddSuperConstant(c));
}

void MethodCall(Compiler* c, Code instruction, Signature* signature) {
  Signature called = {signature->name, signature->length, SIG_GETTER, 0};
  // Without parentheses the call is a getter; "foo()" is a distinct method with zero arguments.
  if (Match(c, TOKEN_LEFT_PAREN)) {
    called.type = SIG_METHOD;
    IgnoreNewlines(c);
    if (Peek(c) != TOKEN_RIGHT_PAREN) FinishArgumentList(c, &called);
    Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after arguments.");
  }
  // A trailing block becomes one more argument, compiled as a function: "list.map { |x| x * 2 }"
  // calls "map(_)".
  if (!c->parser->noBlockArgument && Match(c, TOKEN_LEFT_BRACE)) {
    DepthGuard guard(c, 8);
    if (guard.tooDeep) return;
    called.type = SIG_METHOD;
    called.arity++;
    Compiler fnCompiler;
    InitCompiler(&fnCompiler, c->parser, c, false);
    Signature fnSignature = {"", 0, SIG_METHOD, 0};
    if (Match(c, TOKEN_PIPE)) {
      FinishParameterList(&fnCompiler, &fnSignature);
      Consume(c, TOKEN_PIPE, "Expect '|' after function parameters.");
    }
    fnCompiler.fn->arity = fnSignature.arity;
    FinishBody(&fnCompiler);
    std::string blockName = SignatureToString(&called) + " block argument";
    EndCompiler(&fnCompiler, blockName.data(), static_cast<int>(blockName.size()));
  }
  // In a constructor, a bare super(...) must call an initializer, so "super(a)" inside "construct
  // new(a)" calls "init new(_)".
  if (signature->type == SIG_INITIALIZER) {
    if (called.type != SIG_METHOD) Error(c, "A superclass constructor must have an argument list.");
    called.type = SIG_INITIALIZER;
  }
  EmitCall(c, instruction, &called);
}

void NamedCall(Compiler* c, bool canAssign, Code instruction) {
  Signature signature = SignatureFromToken(c, SIG_GETTER);
  // "obj.foo = v" calls the setter "foo=(_)".
  if (canAssign && Match(c, TOKEN_EQ)) {
    IgnoreNewlines(c);
    signature.type = SIG_SETTER;
    signature.arity = 1;
    Expression(c);
    EmitCall(c, instruction, &signature);
  } else {
    MethodCall(c, instruction, &signature);
  }
}


void Grouping(Compiler* c, bool) {
  Expression(c);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after expression.");
}

void List(Compiler* c, bool) {
  // "[a, b]" becomes List.new() followed by one addCore_ per element. A trailing comma before ']'
  // is accepted.
  LoadCoreVariable(c, "List");
  CallMethod(c, 0, "new()");
  do {
    IgnoreNewlines(c);
    if (Peek(c) == TOKEN_RIGHT_BRACKET) break;
    Expression(c);
    CallMethod(c, 1, "addCore_(_)");
  } while (Match(c, TOKEN_COMMA));
  IgnoreNewlines(c);
  Consume(c, TOKEN_RIGHT_BRACKET, "Expect ']' after list elements.");
}

void Map(Compiler* c, bool) {
  LoadCoreVariable(c, "Map");
  CallMethod(c, 0, "new()");
  do {
    IgnoreNewlines(c);
    if (Peek(c) == TOKEN_RIGHT_BRACE) break;
    // Keys are parsed at unary precedence, so an operator such as '?' cannot consume the ':'
    // between key and value.
    ParsePrecedence(c, PREC_UNARY);
    Consume(c, TOKEN_COLON, "Expect ':' after map key.");
    IgnoreNewlines(c);
    Expression(c);
    CallMethod(c, 2, "addCore_(_,_)");
  } while (Match(c, TOKEN_COMMA));
  IgnoreNewlines(c);
  Consume(c, TOKEN_RIGHT_BRACE, "Expect '}' after map entries.");
}

void UnaryOp(Compiler* c, bool) {
  const GrammarRule* rule = GetRule(c->parser->previous.type);
  IgnoreNewlines(c);
  // The operand is parsed one level above unary, so "-a.b" negates a.b. The operator is then
  // called as a getter named by the rule, such as "-".
  ParsePrecedence(c, static_cast<Precedence>(PREC_UNARY + 1));
  CallMethod(c, 0, rule->name);
}

void Boolean(Compiler* c, bool) {
  EmitOp(c, c->parser->previous.type == TOKEN_FALSE ? CODE_FALSE : CODE_TRUE);
}

Compiler* GetEnclosingClassCompiler(Compiler* c) {
  while (c != nullptr) {
    if (c->enclosingClass != nullptr) return c;
    c = c->parent;
  }
  return nullptr;
}

ClassInfo* GetEnclosingClass(Compiler* c) {
  c = GetEnclosingClassCompiler(c);
  return c == nullptr ? nullptr : c->enclosingClass;
}

void Field(Compiler* c, bool canAssign) {
  // 255 is emitted when an error leaves no index.
  int field = kMaxFields;
  ClassInfo* enclosingClass = GetEnclosingClass(c);
  if (enclosingClass == nullptr) {
    Error(c, "Cannot reference a field outside of a class definition.");
  } else if (enclosingClass->isForeign) {
    Error(c, "Cannot define fields in a foreign class.");
  } else if (enclosingClass->inStatic) {
    Error(c, "Cannot use an instance field in a static method.");
  } else {
    // Fields are numbered by first mention within this class. WrenBindMethodCode later shifts them
    // past the superclass's fields.
    field = enclosingClass->fields.Ensure(std::string_view(c->parser->previous.start,
                                                           static_cast<size_t>(c->parser->previous.length)));
    if (field >= kMaxFields) Error(c, "A class can only have %d fields.", kMaxFields);
  }
  bool isLoad = true;
  if (canAssign && Match(c, TOKEN_EQ)) {
    Expression(c);
    isLoad = false;
  }
  // Directly in a method, the FIELD_THIS forms address this implicitly. In a function nested in a
  // method, this is loaded first.
  if (c->parent != nullptr && c->parent->enclosingClass == enclosingClass && c->isMethod) {
    EmitByteArg(c, isLoad ? CODE_LOAD_FIELD_THIS : CODE_STORE_FIELD_THIS, field);
  } else {
    LoadThis(c);
    EmitByteArg(c, isLoad ? CODE_LOAD_FIELD : CODE_STORE_FIELD, field);
  }
}

void BareName(Compiler* c, bool canAssign, Variable v) {
  // Assignment is an expression: the store leaves the value on the stack for the surrounding code.
  if (canAssign && Match(c, TOKEN_EQ)) {
    Expression(c);
    switch (v.scope) {
      case SCOPE_LOCAL: EmitByteArg(c, CODE_STORE_LOCAL, v.index); break;
      case SCOPE_UPVALUE: EmitByteArg(c, CODE_STORE_UPVALUE, v.index); break;
      case SCOPE_MODULE: EmitShortArg(c, CODE_STORE_MODULE_VAR, v.index); break;
    }
    return;
  }
  LoadVariable(c, v);
}

void StaticField(Compiler* c, bool canAssign) {
  // A static field such as "__n" is a local of the scope that ClassDefinition opens around the
  // class body. It is declared in the class's compiler on first use with a null value, so every
  // method reaches it as an upvalue.
  Compiler* classCompiler = GetEnclosingClassCompiler(c);
  if (classCompiler == nullptr) {
    Error(c, "Cannot use a static field outside of a class definition.");
    return;
  }
  Token* token = &c->parser->previous;
  if (ResolveLocal(classCompiler, token->start, token->length) == -1) {
    int symbol = DeclareVariable(classCompiler, nullptr);
    EmitOp(classCompiler, CODE_NULL);
    DefineVariable(classCompiler, symbol);
  }
  // Resolved from the current function, normally as an upvalue.
  Variable v = ResolveName(c, token->start, token->length);
  BareName(c, canAssign, v);
}

void Name(Compiler* c, bool canAssign) {
  Token* token = &c->parser->previous;
  Variable v = ResolveNonmodule(c, token->start, token->length);
  if (v.index != -1) {
    BareName(c, canAssign, v);
    return;
  }
  // Inside a class, an unresolved lowercase name is a call on this: "count" means this.count, and
  // "count = 1" calls its setter.
  if (IsLocalName(token->start) && GetEnclosingClass(c) != nullptr) {
    LoadThis(c);
    NamedCall(c, canAssign, CODE_CALL_0);
    return;
  }
  v.scope = SCOPE_MODULE;
  ObjModule* module = c->parser->module;
  v.index = module->variableNames->Find(std::string_view(token->start, static_cast<size_t>(token->length)));
  // An unknown name becomes an implicit module variable holding kUndefinedVal, recorded with its
  // line. A later definition fills it in, and WrenCompile reports any that remain undefined.
  if (v.index == -1) {
    if (module->variables.count >= kMaxModuleVars) {
      Error(c, "Too many module variables defined.");
      v.index = 0;
    } else {
      v.index = module->variableNames->Add(std::string_view(token->start, static_cast<size_t>(token->length)));
      BufferWrite(c->parser->vm, module->variables, kUndefinedVal);
      c->parser->implicitVars.emplace_back(v.index, token->line);
    }
  }
  BareName(c, canAssign, v);
}

void Null(Compiler* c, bool) { EmitOp(c, CODE_NULL); }

void Literal(Compiler* c, bool) { EmitConstant(c, c->parser->previous.value); }

void StringInterpolation(Compiler* c, bool) {
  // "a %(b) c" compiles to List.new(), addCore_("a "), addCore_(b), addCore_(" c"), then join().
  LoadCoreVariable(c, "List");
  CallMethod(c, 0, "new()");
  do {
    // previous is the TOKEN_INTERPOLATION that holds the literal piece before "%(".
    Literal(c, false);
    CallMethod(c, 1, "addCore_(_)");
    IgnoreNewlines(c);
    Expression(c);
    CallMethod(c, 1, "addCore_(_)");
    IgnoreNewlines(c);
  } while (Match(c, TOKEN_INTERPOLATION));
  Consume(c, TOKEN_STRING, "Expect end of string interpolation.");
  Literal(c, false);
  CallMethod(c, 1, "addCore_(_)");
  CallMethod(c, 0, "join()");
}

void Super(Compiler* c, bool canAssign) {
  ClassInfo* enclosingClass = GetEnclosingClass(c);
  if (enclosingClass == nullptr) {
    Error(c, "Cannot use 'super' outside of a method.");
  }
  // this is loaded even after the error, so the emitted code keeps its shape.
  LoadThis(c);
  if (Match(c, TOKEN_DOT)) {
    Consume(c, TOKEN_NAME, "Expect method name after 'super.'.");
    NamedCall(c, canAssign, CODE_SUPER_0);
  } else if (enclosingClass != nullptr && enclosingClass->signature != nullptr) {
    MethodCall(c, CODE_SUPER_0, enclosingClass->signature);
  }
}

void This(Compiler* c, bool) {
  if (GetEnclosingClass(c) == nullptr) {
    Error(c, "Cannot use 'this' outside of a method.");
    return;
  }
  LoadThis(c);
}

void Subscript(Compiler* c, bool canAssign) {
  Signature signature = {"", 0, SIG_SUBSCRIPT, 0};
  FinishArgumentList(c, &signature);
  Consume(c, TOKEN_RIGHT_BRACKET, "Expect ']' after arguments.");
  if (canAssign && Match(c, TOKEN_EQ)) {
    signature.type = SIG_SUBSCRIPT_SETTER;
    ValidateNumParameters(c, ++signature.arity);
    Expression(c);
  }
  // The one-argument getter subscript "[_]" has dedicated instructions.
  if (signature.type == SIG_SUBSCRIPT && signature.arity == 1) {
    // The symbol is interned even when no SUBSCRIPT instruction ends up carrying it.
    int symbol = SignatureSymbol(c, &signature);
    // A local subscripted by a local (list[i], map[key]) is one instruction.
    if (LastOpIsFusable(c, CODE_LOAD_LOCALS, 3)) {
      c->fn->code.data[c->lastOpStart] = CODE_SUBSCRIPT_LOCALS;
      // Two pushed values become one result.
      c->numSlots--;
      return;
    }
    // In `a + list[i]` the receiver was paired with the local before it: LOAD_LOCALS a list, LOAD_LOCAL i.
    // Those become LOAD_LOCAL_SUBSCRIPT a list i (no jump lands between them).
    int pair = c->prevOpStart;
    int index = LastOpLocalSlot(c);
    // The pair is the 3 bytes right before the load, and no jump lands between the pair's start
    // and the end.
    if (index >= 0 && pair >= 0 && pair + 3 == c->lastOpStart && c->fn->code.data[pair] == CODE_LOAD_LOCALS &&
        (c->jumpTarget <= pair || c->jumpTarget > c->fn->code.count)) {
      int first = c->fn->code.data[pair + 1];
      int receiver = c->fn->code.data[pair + 2];
      // Takes back both instructions and their combined stack effect of three.
      RewindTo(c, pair, 3);
      EmitOp(c, CODE_LOAD_LOCAL_SUBSCRIPT);
      EmitByte(c, first);
      EmitByte(c, receiver);
      EmitByte(c, index);
      return;
    }
    // Otherwise a plain subscript instruction with the "[_]" symbol is emitted.
    EmitShortArg(c, CODE_SUBSCRIPT, symbol);
    return;
  }
  EmitCall(c, CODE_CALL_0, &signature);
}

void Call(Compiler* c, bool canAssign) {
  // Newlines after the dot are allowed, so the method name may sit on the next line.
  IgnoreNewlines(c);
  Consume(c, TOKEN_NAME, "Expect method name after '.'.");
  NamedCall(c, canAssign, CODE_CALL_0);
}

void And(Compiler* c, bool) {
  IgnoreNewlines(c);
  // Short-circuit: the jump skips the right operand's code and lands where PatchJump points it.
  int jump = EmitJump(c, CODE_AND);
  ParsePrecedence(c, PREC_LOGICAL_AND);
  PatchJump(c, jump);
}

void Or(Compiler* c, bool) {
  IgnoreNewlines(c);
  int jump = EmitJump(c, CODE_OR);
  // The right side is parsed at the operator's own precedence, so "a || b || c" nests as a || (b
  // || c).
  ParsePrecedence(c, PREC_LOGICAL_OR);
  PatchJump(c, jump);
}

void Conditional(Compiler* c, bool) {
  IgnoreNewlines(c);
  int ifJump = EmitJump(c, CODE_JUMP_IF);
  // The then branch may be any expression. The else branch is parsed at assignment precedence, so
  // "a ? b : c ? d : e" nests to the right.
  ParsePrecedence(c, PREC_LOWEST);
  Consume(c, TOKEN_COLON, "Expect ':' after then branch of conditional operator.");
  IgnoreNewlines(c);
  // The then branch jumps over the else branch, and the false case lands just after this jump.
  int elseJump = EmitJump(c, CODE_JUMP);
  PatchJump(c, ifJump);
  ParsePrecedence(c, PREC_ASSIGNMENT);
  PatchJump(c, elseJump);
}

void InfixOp(Compiler* c, bool) {
  const GrammarRule* rule = GetRule(c->parser->previous.type);
  IgnoreNewlines(c);
  // The right operand is parsed one level higher, so operators are left-associative: "a - b - c"
  // is (a - b) - c.
  ParsePrecedence(c, static_cast<Precedence>(rule->precedence + 1));
  Signature signature = {rule->name, static_cast<int>(std::strlen(rule->name)), SIG_METHOD, 1};
  static const struct {
    const char* name;
    Code op;
  } kOperatorOps[] = {{"+", CODE_ADD}, {"-", CODE_SUB}, {"*", CODE_MUL}, {"/", CODE_DIV}, {"%", CODE_MOD},
                      {"<", CODE_LT},  {">", CODE_GT},  {"<=", CODE_LTE}, {">=", CODE_GTE}, {"==", CODE_EQ},
                      {"!=", CODE_NEQ}};
  for (const auto& entry : kOperatorOps) {
    if (std::strcmp(entry.name, rule->name) == 0) {
      // A number right operand (or a string one, for == and !=) comes straight from the constant table.
      // (After a compile error, constants are no longer added and the index may be out of range.)
      int last = c->lastOpStart;
      // Example: "x + 1" emits CONSTANT k and would then emit ADD. Instead, the CONSTANT opcode
      // byte is rewritten to ADD_K with k as its operand, so the 1 is never pushed.
      int constant = LastOpIsFusable(c, CODE_CONSTANT, 3)
                         ? (c->fn->code.data[last + 1] << 8) | c->fn->code.data[last + 2]
                         : -1;
      if (constant >= 0 && constant < c->fn->constants.count) {
        Value value = c->fn->constants.data[constant];
        bool isEquality = entry.op == CODE_EQ || entry.op == CODE_NEQ;
        if (IsNum(value) || (isEquality && IsString(value))) {
          // This requires ADD_K through NEQ_K to follow the same order as ADD through NEQ.
          c->fn->code.data[last] = static_cast<uint8_t>(CODE_ADD_K + (entry.op - CODE_ADD));
          c->numSlots--;
          // The symbol is interned though no instruction carries it.
          SignatureSymbol(c, &signature);
          return;
        }
      }
      // The dedicated opcode carries the method symbol as its operand.
      EmitShortArg(c, entry.op, SignatureSymbol(c, &signature));
      return;
    }
  }
  // "..", "...", "<<", ">>", "|", "^", "&" and "is" compile as plain method calls.
  EmitCall(c, CODE_CALL_0, &signature);
}

void InfixSignature(Compiler* c, Signature* signature) {
  // Declares an operator such as "+(other)" as a one-parameter method.
  signature->type = SIG_METHOD;
  signature->arity = 1;
  Consume(c, TOKEN_LEFT_PAREN, "Expect '(' after operator name.");
  DeclareNamedVariable(c);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after parameter name.");
}

void UnarySignature(Compiler*, Signature* signature) {
  // "!" and "~" are declared as getters.
  signature->type = SIG_GETTER;
}

void MixedSignature(Compiler* c, Signature* signature) {
  // "-" declares negation as a getter, or subtraction when followed by "(other)".
  signature->type = SIG_GETTER;
  if (Match(c, TOKEN_LEFT_PAREN)) {
    signature->type = SIG_METHOD;
    signature->arity = 1;
    DeclareNamedVariable(c);
    Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after parameter name.");
  }
}

bool MaybeSetter(Compiler* c, Signature* signature) {
  // "foo=(value)" or "[i]=(value)": the value becomes one more parameter.
  if (!Match(c, TOKEN_EQ)) return false;
  if (signature->type == SIG_SUBSCRIPT) {
    signature->type = SIG_SUBSCRIPT_SETTER;
  } else {
    signature->type = SIG_SETTER;
  }
  Consume(c, TOKEN_LEFT_PAREN, "Expect '(' after '='.");
  DeclareNamedVariable(c);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after parameter name.");
  signature->arity++;
  return true;
}

void SubscriptSignature(Compiler* c, Signature* signature) {
  signature->type = SIG_SUBSCRIPT;
  // Subscript signatures have no name, so "[a, b]" gives "[_,_]".
  signature->length = 0;
  FinishParameterList(c, signature);
  Consume(c, TOKEN_RIGHT_BRACKET, "Expect ']' after parameters.");
  MaybeSetter(c, signature);
}

void ParameterList(Compiler* c, Signature* signature) {
  // Without parentheses the method is a getter.
  if (!Match(c, TOKEN_LEFT_PAREN)) return;
  signature->type = SIG_METHOD;
  IgnoreNewlines(c);
  if (Match(c, TOKEN_RIGHT_PAREN)) return;
  FinishParameterList(c, signature);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after parameters.");
}

void NamedSignature(Compiler* c, Signature* signature) {
  signature->type = SIG_GETTER;
  if (MaybeSetter(c, signature)) return;
  ParameterList(c, signature);
}

void ConstructorSignature(Compiler* c, Signature* signature) {
  // Handles "construct new(a)". Both '=' and a missing argument list are errors.
  Consume(c, TOKEN_NAME, "Expect constructor name after 'construct'.");
  *signature = SignatureFromToken(c, SIG_INITIALIZER);
  if (Match(c, TOKEN_EQ)) {
    Error(c, "A constructor cannot be a setter.");
  }
  if (!Match(c, TOKEN_LEFT_PAREN)) {
    Error(c, "A constructor cannot be a getter.");
    return;
  }
  if (Match(c, TOKEN_RIGHT_PAREN)) return;
  FinishParameterList(c, signature);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after parameters.");
}

#define UNUSED {nullptr, nullptr, nullptr, PREC_NONE, nullptr}
#define PREFIX(fn) {fn, nullptr, nullptr, PREC_NONE, nullptr}
#define INFIX(prec, fn) {nullptr, fn, nullptr, prec, nullptr}
#define INFIX_OPERATOR(prec, name) {nullptr, InfixOp, InfixSignature, prec, name}
#define PREFIX_OPERATOR(name) {UnaryOp, nullptr, UnarySignature, PREC_NONE, name}
#define OPERATOR(name) {UnaryOp, InfixOp, MixedSignature, PREC_TERM, name}

// Rows follow TokenType order. A row's precedence applies only when its token follows an
// expression; PREC_NONE rows stop the infix loop in ParsePrecedence.
const GrammarRule kRules[] = {
    /* TOKEN_LEFT_PAREN    */ PREFIX(Grouping),
    /* TOKEN_RIGHT_PAREN   */ UNUSED,
    /* TOKEN_LEFT_BRACKET  */ {List, Subscript, SubscriptSignature, PREC_CALL, nullptr},
    /* TOKEN_RIGHT_BRACKET */ UNUSED,
    /* TOKEN_LEFT_BRACE    */ PREFIX(Map),
    /* TOKEN_RIGHT_BRACE   */ UNUSED,
    /* TOKEN_COLON         */ UNUSED,
    /* TOKEN_DOT           */ INFIX(PREC_CALL, Call),
    /* TOKEN_DOTDOT        */ INFIX_OPERATOR(PREC_RANGE, ".."),
    /* TOKEN_DOTDOTDOT     */ INFIX_OPERATOR(PREC_RANGE, "..."),
    /* TOKEN_COMMA         */ UNUSED,
    /* TOKEN_STAR          */ INFIX_OPERATOR(PREC_FACTOR, "*"),
    /* TOKEN_SLASH         */ INFIX_OPERATOR(PREC_FACTOR, "/"),
    /* TOKEN_PERCENT       */ INFIX_OPERATOR(PREC_FACTOR, "%"),
    /* TOKEN_HASH          */ UNUSED,
    /* TOKEN_PLUS          */ INFIX_OPERATOR(PREC_TERM, "+"),
    /* TOKEN_MINUS         */ OPERATOR("-"),
    /* TOKEN_LTLT          */ INFIX_OPERATOR(PREC_BITWISE_SHIFT, "<<"),
    /* TOKEN_GTGT          */ INFIX_OPERATOR(PREC_BITWISE_SHIFT, ">>"),
    /* TOKEN_PIPE          */ INFIX_OPERATOR(PREC_BITWISE_OR, "|"),
    /* TOKEN_PIPEPIPE      */ INFIX(PREC_LOGICAL_OR, Or),
    /* TOKEN_CARET         */ INFIX_OPERATOR(PREC_BITWISE_XOR, "^"),
    /* TOKEN_AMP           */ INFIX_OPERATOR(PREC_BITWISE_AND, "&"),
    /* TOKEN_AMPAMP        */ INFIX(PREC_LOGICAL_AND, And),
    /* TOKEN_BANG          */ PREFIX_OPERATOR("!"),
    /* TOKEN_TILDE         */ PREFIX_OPERATOR("~"),
    /* TOKEN_QUESTION      */ INFIX(PREC_ASSIGNMENT, Conditional),
    /* TOKEN_EQ            */ UNUSED,
    /* TOKEN_LT            */ INFIX_OPERATOR(PREC_COMPARISON, "<"),
    /* TOKEN_GT            */ INFIX_OPERATOR(PREC_COMPARISON, ">"),
    /* TOKEN_LTEQ          */ INFIX_OPERATOR(PREC_COMPARISON, "<="),
    /* TOKEN_GTEQ          */ INFIX_OPERATOR(PREC_COMPARISON, ">="),
    /* TOKEN_EQEQ          */ INFIX_OPERATOR(PREC_EQUALITY, "=="),
    /* TOKEN_BANGEQ        */ INFIX_OPERATOR(PREC_EQUALITY, "!="),
    /* TOKEN_BREAK         */ UNUSED,
    /* TOKEN_CONTINUE      */ UNUSED,
    /* TOKEN_CLASS         */ UNUSED,
    /* TOKEN_CONSTRUCT     */ {nullptr, nullptr, ConstructorSignature, PREC_NONE, nullptr},
    /* TOKEN_ELSE          */ UNUSED,
    /* TOKEN_FALSE         */ PREFIX(Boolean),
    /* TOKEN_FOR           */ UNUSED,
    /* TOKEN_FOREIGN       */ UNUSED,
    /* TOKEN_IF            */ UNUSED,
    /* TOKEN_IMPORT        */ UNUSED,
    /* TOKEN_AS            */ UNUSED,
    /* TOKEN_IN            */ UNUSED,
    /* TOKEN_IS            */ INFIX_OPERATOR(PREC_IS, "is"),
    /* TOKEN_NULL          */ PREFIX(Null),
    /* TOKEN_RETURN        */ UNUSED,
    /* TOKEN_STATIC        */ UNUSED,
    /* TOKEN_SUPER         */ PREFIX(Super),
    /* TOKEN_THIS          */ PREFIX(This),
    /* TOKEN_TRUE          */ PREFIX(Boolean),
    /* TOKEN_VAR           */ UNUSED,
    /* TOKEN_WHILE         */ UNUSED,
    /* TOKEN_FIELD         */ PREFIX(Field),
    /* TOKEN_STATIC_FIELD  */ PREFIX(StaticField),
    /* TOKEN_NAME          */ {Name, nullptr, NamedSignature, PREC_NONE, nullptr},
    /* TOKEN_NUMBER        */ PREFIX(Literal),
    /* TOKEN_STRING        */ PREFIX(Literal),
    /* TOKEN_INTERPOLATION */ PREFIX(StringInterpolation),
    /* TOKEN_LINE          */ UNUSED,
    /* TOKEN_ERROR         */ UNUSED,
    /* TOKEN_EOF           */ UNUSED,
};

const GrammarRule* GetRule(TokenType type) { return &kRules[type]; }

void ParsePrecedence(Compiler* c, Precedence precedence) {
  // Deeply nested source must not exhaust the native stack.
  DepthGuard guard(c);
  // Nothing more is parsed past the limit; DepthGuard has already moved the lexer to the end.
  if (guard.tooDeep) return;
  NextToken(c->parser);
  GrammarFn prefix = kRules[c->parser->previous.type].prefix;
  if (prefix == nullptr) {
    Error(c, "Expected expression.");
    return;
  }
  // Assignment is allowed only for an operand parsed at low precedence. In "a + b = c", b is
  // parsed at a higher level, so the '=' is left unmatched and reported by the caller.
  bool canAssign = precedence <= PREC_CONDITIONAL;
  prefix(c, canAssign);
  // After an operand, a newline followed by '.' continues the expression.
  if (precedence <= PREC_CALL) AllowLineBeforeDot(c);
  // Every row above PREC_NONE has an infix function, and every caller asks for at least
  // PREC_LOWEST, so infix is never null here.
  while (precedence <= kRules[c->parser->current.type].precedence) {
    NextToken(c->parser);
    GrammarFn infix = kRules[c->parser->previous.type].infix;
    infix(c, canAssign);
    if (precedence <= PREC_CALL) AllowLineBeforeDot(c);
  }
}

void Expression(Compiler* c) { ParsePrecedence(c, PREC_LOWEST); }

// ---------------------------------------------------------------- statements

void StartLoop(Compiler* c, Loop* loop) {
  // start is recorded one byte before the loop head, and jumpTarget marks the head so no fusion
  // reaches back across it.
  loop->enclosing = c->loop;
  loop->start = c->fn->code.count - 1;
  loop->scopeDepth = c->scopeDepth;
  c->jumpTarget = c->fn->code.count;
  c->loop = loop;
}

void TestExitLoop(Compiler* c) { c->loop->exitJump = EmitJump(c, CODE_JUMP_IF); }

void LoopBody(Compiler* c) { Statement(c); }

void EmitLoop(Compiler* c) {
  // Example: a loop whose head is at 20 records start as 19. A LOOP emitted at 40 gets 40 - 19 + 2
  // = 23, and 23 back from 43, the end of its 3 bytes, is 20.
  int offset = c->fn->code.count - c->loop->start + 2;
  EmitShortArg(c, CODE_LOOP, offset);
  // The jump back is where a loop without calls meets the time budget: a stop there names the loop's line,
  // not that of the body's last token.
  Buffer<int>& lines = c->fn->debug->lines;
  for (int i = lines.count - 3; i < lines.count; i++) lines.data[i] = c->loop->line;
}

void EndLoop(Compiler* c) {
  EmitLoop(c);
  // The exit test and every break land just after the LOOP.
  PatchJump(c, c->loop->exitJump);
  for (int breakJump : c->loop->breaks) PatchJump(c, breakJump);
  c->loop = c->loop->enclosing;
}

// Compiles `for (x in seq) body` into the iteration protocol with the loop's hidden locals and the stepping
// instruction at the end of the body. One fixed sequence of emitted code, kept together so its jumps read in order.
void ForStatement(Compiler* c) {
  const int line = c->parser->previous.line;
  // This outer scope holds the two hidden locals.
  PushScope(c);
  Consume(c, TOKEN_LEFT_PAREN, "Expect '(' after 'for'.");
  Consume(c, TOKEN_NAME, "Expect for loop variable name.");
  const char* name = c->parser->previous.start;
  int length = c->parser->previous.length;
  Consume(c, TOKEN_IN, "Expect 'in' after loop variable.");
  IgnoreNewlines(c);
  Expression(c);
  // The check runs before the hidden locals are added, since both need slots.
  if (c->numLocals + 2 > kMaxLocals) {
    Error(c, "Cannot declare more than %d variables in one scope. (Not enough space for for-loops internal "
             "variables)", kMaxLocals);
    return;
  }
  // The hidden names end with a space, which no source name can contain, so user code never
  // resolves them. The sequence value from Expression already sits in this slot; iter starts as
  // null.
  int seqSlot = AddLocal(c, "seq ", 4);
  Null(c, false);
  int iterSlot = AddLocal(c, "iter ", 5);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after loop expression.");
  Loop loop;
  loop.line = line;
  // The loop head is FOR_FAST, so the jump back at the end returns to it.
  StartLoop(c, &loop);
  // Ranges and lists step inline: FOR_FAST either produces the next value and jumps to the body, or
  // pushes false and jumps to the exit test; any other sequence falls through to the method calls.
  EmitOp(c, CODE_FOR_FAST);
  EmitByte(c, seqSlot);
  EmitByte(c, iterSlot);
  // toTest and toBody are placeholders, patched below with offsets measured from afterFast, the
  // end of FOR_FAST.
  int toTest = EmitByte(c, 0xff);
  EmitByte(c, 0xff);
  int toBody = EmitByte(c, 0xff);
  EmitByte(c, 0xff);
  int afterFast = c->fn->code.count;
  // The generic path: iter = seq.iterate(iter), stored back into its slot, then the exit test.
  LoadLocal(c, seqSlot);
  LoadLocal(c, iterSlot);
  CallMethod(c, 1, "iterate(_)");
  EmitByteArg(c, CODE_STORE_LOCAL, iterSlot);
  int testOffset = c->fn->code.count - afterFast;
  TestExitLoop(c);
  LoadLocal(c, seqSlot);
  LoadLocal(c, iterSlot);
  // The element from iteratorValue stays on the stack and becomes the body's loop variable.
  CallMethod(c, 1, "iteratorValue(_)");
  int bodyOffset = c->fn->code.count - afterFast;
  c->fn->code.data[toTest] = static_cast<uint8_t>((testOffset >> 8) & 0xff);
  c->fn->code.data[toTest + 1] = static_cast<uint8_t>(testOffset & 0xff);
  c->fn->code.data[toBody] = static_cast<uint8_t>((bodyOffset >> 8) & 0xff);
  c->fn->code.data[toBody + 1] = static_cast<uint8_t>(bodyOffset & 0xff);
  int bodyStart = c->fn->code.count;
  // The body starts at a jump target, so nothing fuses into it from the code above.
  c->jumpTarget = bodyStart;
  PushScope(c);
  int loopVar = AddLocal(c, name, length);
  LoopBody(c);
  // FOR_NEXT can drop the variable in place only when the variable is not captured and the body
  // left no other locals.
  if (!c->locals[loopVar].isUpvalue && c->numLocals == loopVar + 1) {
    // The body ends by dropping the loop variable and stepping a range or list in one instruction that
    // jumps back into the body; it falls through to the loop's start when the sequence is done or is
    // of another kind.
    EmitByte(c, CODE_FOR_NEXT);
    EmitByte(c, seqSlot);
    EmitByte(c, iterSlot);
    // Measured from the end of the instruction back to the body's start.
    int back = c->fn->code.count + 2 - bodyStart;
    if (back > kMaxJump) Error(c, "Too much code to jump over.");
    EmitShort(c, back);
    // FOR_NEXT drops the value and was written with EmitByte, so the local, the slot and the scope
    // are unwound by hand.
    c->numLocals--;
    c->numSlots--;
    c->scopeDepth--;
  } else {
    PopScope(c);
  }
  EndLoop(c);
  // Pops the hidden seq and iter locals.
  PopScope(c);
}

void IfStatement(Compiler* c) {
  Consume(c, TOKEN_LEFT_PAREN, "Expect '(' after 'if'.");
  Expression(c);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after if condition.");
  // The condition is tested by JUMP_IF, and the then branch follows.
  int ifJump = EmitJump(c, CODE_JUMP_IF);
  Statement(c);
  if (Match(c, TOKEN_ELSE)) {
    int elseJump = EmitJump(c, CODE_JUMP);
    PatchJump(c, ifJump);
    Statement(c);
    PatchJump(c, elseJump);
  } else {
    PatchJump(c, ifJump);
  }
}

void WhileStatement(Compiler* c) {
  Loop loop;
  loop.line = c->parser->previous.line;
  // The loop head sits before the condition, so the condition is evaluated on every pass.
  StartLoop(c, &loop);
  Consume(c, TOKEN_LEFT_PAREN, "Expect '(' after 'while'.");
  Expression(c);
  Consume(c, TOKEN_RIGHT_PAREN, "Expect ')' after while condition.");
  TestExitLoop(c);
  LoopBody(c);
  EndLoop(c);
}

void Block(Compiler* c) {
  PushScope(c);
  if (FinishBlock(c)) {
    // A one-line expression block leaves a value that a statement must discard.
    EmitOp(c, CODE_POP);
  }
  PopScope(c);
}

// One statement: a dispatch over the statement keywords, each case short.
void Statement(Compiler* c) {
  DepthGuard guard(c);
  if (guard.tooDeep) return;
  if (Match(c, TOKEN_BREAK)) {
    if (c->loop == nullptr) {
      Error(c, "Cannot use 'break' outside of a loop.");
      return;
    }
    // Locals declared inside the loop are popped, but numLocals is untouched because code after
    // the break in the same block still sees them.
    DiscardLocals(c, c->loop->scopeDepth + 1);
    EmitByte(c, CODE_JUMP);
    EmitByte(c, 0xff);
    // The operand offset is kept for EndLoop to patch.
    c->loop->breaks.push_back(EmitByte(c, 0xff) - 1);
  } else if (Match(c, TOKEN_CONTINUE)) {
    if (c->loop == nullptr) {
      Error(c, "Cannot use 'continue' outside of a loop.");
      return;
    }
    DiscardLocals(c, c->loop->scopeDepth + 1);
    // Same offset formula as EmitLoop, so the jump goes back to the loop head.
    int loopOffset = c->fn->code.count - c->loop->start + 2;
    EmitByte(c, CODE_LOOP);
    EmitShort(c, loopOffset);
  } else if (Match(c, TOKEN_FOR)) {
    ForStatement(c);
  } else if (Match(c, TOKEN_IF)) {
    IfStatement(c);
  } else if (Match(c, TOKEN_RETURN)) {
    if (Peek(c) == TOKEN_LINE || Peek(c) == TOKEN_RIGHT_BRACE || Peek(c) == TOKEN_EOF) {
      // A return with no value returns null, or this in a constructor.
      Code result = c->isInitializer ? CODE_LOAD_LOCAL_0 : CODE_NULL;
      EmitOp(c, result);
    } else {
      if (c->isInitializer) Error(c, "A constructor cannot return a value.");
      Expression(c);
    }
    EmitOp(c, CODE_RETURN);
  } else if (Match(c, TOKEN_WHILE)) {
    WhileStatement(c);
  } else if (Match(c, TOKEN_LEFT_BRACE)) {
    Block(c);
  } else {
    Expression(c);
    // An assignment whose value is discarded becomes a store-and-pop, unless a jump lands on the pop.
    int last = c->lastOpStart;
    Code lastOp = last >= 0 && last < c->fn->code.count ? static_cast<Code>(c->fn->code.data[last]) : CODE_END;
    // STORE_MODULE_VAR has a 2-byte operand; the other stores have a 1-byte one.
    int lastLength = lastOp == CODE_STORE_MODULE_VAR ? 3 : 2;
    bool fusable = (lastOp == CODE_STORE_LOCAL || lastOp == CODE_STORE_MODULE_VAR || lastOp == CODE_STORE_FIELD_THIS) &&
                   last + lastLength == c->fn->code.count && c->jumpTarget != c->fn->code.count;
    if (fusable) {
      c->fn->code.data[last] = static_cast<uint8_t>(lastOp == CODE_STORE_LOCAL ? CODE_STORE_LOCAL_POP
                                                    : lastOp == CODE_STORE_MODULE_VAR ? CODE_STORE_MODULE_VAR_POP
                                                                                      : CODE_STORE_FIELD_THIS_POP);
      // The pop is folded into the store, so one fewer value remains.
      c->numSlots--;
      // `x = a + b` with a local x: the operator that computes the value also stores it. The store stays in
      // the code after it, for when the operator calls a method.
      int prev = c->prevOpStart;
      // The operator is the 3 bytes (opcode and 2-byte operand) right before the store, and no
      // jump lands on the store.
      if (lastOp == CODE_STORE_LOCAL && prev >= 0 && prev + 3 == last && c->jumpTarget != last) {
        static const Code kStoring[][2] = {{CODE_ADD, CODE_ADD_STORE}, {CODE_SUB, CODE_SUB_STORE},
                                           {CODE_MUL, CODE_MUL_STORE}, {CODE_ADD_K, CODE_ADD_K_STORE},
                                           {CODE_SUB_K, CODE_SUB_K_STORE}, {CODE_MUL_K, CODE_MUL_K_STORE}};
        for (const auto& pair : kStoring) {
          if (c->fn->code.data[prev] == pair[0]) c->fn->code.data[prev] = static_cast<uint8_t>(pair[1]);
        }
      }
    } else {
      EmitOp(c, CODE_POP);
    }
  }
}

// ---------------------------------------------------------------- attributes

Value AttributeLiteral(Compiler* c) {
  Token* t = &c->parser->previous;
  // A bare name becomes a string: "#!kind = widget" stores "widget".
  switch (t->type) {
    case TOKEN_NUMBER:
    case TOKEN_STRING: return t->value;
    case TOKEN_TRUE: return kTrueVal;
    case TOKEN_FALSE: return kFalseVal;
    case TOKEN_NULL: return kNullVal;
    case TOKEN_NAME: return WrenNewStringLength(c->parser->vm, t->start, static_cast<size_t>(t->length));
    default: Error(c, "Expect a Bool, Num, String or Identifier literal for an attribute value."); return kNullVal;
  }
}

void AttributeEntry(Compiler* c, bool runtime, bool hasGroup, const std::string& group) {
  Consume(c, TOKEN_NAME, "Expect an attribute definition name.");
  std::string key(c->parser->previous.start, static_cast<size_t>(c->parser->previous.length));
  Value value = kNullVal;
  if (Match(c, TOKEN_EQ)) {
    NextToken(c->parser);
    value = AttributeLiteral(c);
    // Kept alive for the rest of the compile, whether or not it is stored.
    c->parser->keep.push_back(value);
  }
  // Without '!', the attribute is parsed and dropped; only runtime attributes reach the class.
  if (runtime) c->attributes.push_back(Attribute{hasGroup, group, key, value});
}

// Parses "#[!]name[ = literal]" or "#[!]group(name[ = literal], ...)".
void ParseAttribute(Compiler* c) {
  // "#!" marks a runtime attribute; "#group(a, b = 1)" gives each entry the same group.
  bool runtime = Match(c, TOKEN_BANG);
  Consume(c, TOKEN_NAME, "Expect an attribute definition name.");
  std::string name(c->parser->previous.start, static_cast<size_t>(c->parser->previous.length));
  if (Match(c, TOKEN_LEFT_PAREN)) {
    IgnoreNewlines(c);
    if (Match(c, TOKEN_RIGHT_PAREN)) {
      Error(c, "Expected attributes in group, group cannot be empty.");
    } else {
      do {
        IgnoreNewlines(c);
        AttributeEntry(c, runtime, true, name);
        IgnoreNewlines(c);
      } while (Match(c, TOKEN_COMMA));
      IgnoreNewlines(c);
      Consume(c, TOKEN_RIGHT_PAREN, "Expected ')' after grouped attributes.");
    }
  } else {
    Value value = kNullVal;
    if (Match(c, TOKEN_EQ)) {
      NextToken(c->parser);
      value = AttributeLiteral(c);
      c->parser->keep.push_back(value);
    }
    if (runtime) c->attributes.push_back({false, std::string(), name, value});
  }
  ConsumeLine(c, "Expect newline after attribute.");
}

// Emits a Map of group -> (Map of key -> List of values) for [attributes].
void EmitAttributeMap(Compiler* c, const std::vector<Attribute>& attributes) {
  // Example: "#!a(x = 1, x = 2)" and "#!y" give {"a": {"x": [1, 2]}, null: {"y": [null]}}. A
  // repeated key keeps every value, in order.
  LoadCoreVariable(c, "Map");
  CallMethod(c, 0, "new()");
  // Groups in order of first appearance; ungrouped entries under null.
  std::vector<std::pair<bool, std::string>> groups;
  for (auto& a : attributes) {
    bool found = false;
    for (auto& g : groups)
      if (g.first == a.hasGroup && g.second == a.group) found = true;
    if (!found) groups.emplace_back(a.hasGroup, a.group);
  }
  for (auto& g : groups) {
    if (g.first) {
      EmitConstant(c, WrenNewStringLength(c->parser->vm, g.second.data(), g.second.size()));
    } else {
      EmitOp(c, CODE_NULL);
    }
    LoadCoreVariable(c, "Map");
    CallMethod(c, 0, "new()");
    std::vector<std::string> keys;
    for (auto& a : attributes) {
      if (a.hasGroup != g.first || a.group != g.second) continue;
      bool seen = false;
      for (auto& k : keys) seen = seen || k == a.key;
      if (!seen) keys.push_back(a.key);
    }
    for (auto& k : keys) {
      EmitConstant(c, WrenNewStringLength(c->parser->vm, k.data(), k.size()));
      LoadCoreVariable(c, "List");
      CallMethod(c, 0, "new()");
      for (auto& a : attributes) {
        if (a.hasGroup != g.first || a.group != g.second || a.key != k) continue;
        // null, true and false have their own opcodes; other values come from the constant table.
        if (a.value == kNullVal) EmitOp(c, CODE_NULL);
        else if (a.value == kTrueVal) EmitOp(c, CODE_TRUE);
        else if (a.value == kFalseVal) EmitOp(c, CODE_FALSE);
        else EmitConstant(c, a.value);
        CallMethod(c, 1, "addCore_(_)");
      }
      CallMethod(c, 2, "addCore_(_,_)");
    }
    CallMethod(c, 2, "addCore_(_,_)");
  }
}

void EmitClassAttributes(Compiler* c, ClassInfo* info) {
  // Calls ClassAttributes.new(classMap, methodMap), with either argument null when empty. Methods
  // are keyed by signature, with "static " in front of static ones.
  LoadCoreVariable(c, "ClassAttributes");
  if (info->classAttributes.empty()) EmitOp(c, CODE_NULL);
  else EmitAttributeMap(c, info->classAttributes);
  if (info->methodAttributes.empty()) {
    EmitOp(c, CODE_NULL);
  } else {
    LoadCoreVariable(c, "Map");
    CallMethod(c, 0, "new()");
    for (auto& m : info->methodAttributes) {
      EmitConstant(c, WrenNewStringLength(c->parser->vm, m.first.data(), m.first.size()));
      EmitAttributeMap(c, m.second);
      CallMethod(c, 2, "addCore_(_,_)");
    }
  }
  CallMethod(c, 2, "new(_,_)");
}

// ---------------------------------------------------------------- classes

void CreateConstructor(Compiler* c, Signature* signature, int initializerSymbol) {
  Compiler methodCompiler;
  InitCompiler(&methodCompiler, c->parser, c, true);
  // Example: "construct new(a)" yields a static "new(_)" whose code makes the instance, calls
  // "init new(_)" on it with the same argument and returns the result.
  EmitOp(&methodCompiler, c->enclosingClass->isForeign ? CODE_FOREIGN_CONSTRUCT : CODE_CONSTRUCT);
  EmitShortArg(&methodCompiler, static_cast<Code>(CODE_CALL_0 + signature->arity), initializerSymbol);
  EmitOp(&methodCompiler, CODE_RETURN);
  std::string name = SignatureToString(signature);
  // The constructor's name drops the "init " prefix.
  if (name.rfind("init ", 0) == 0) name = name.substr(5);
  EndCompiler(&methodCompiler, name.data(), static_cast<int>(name.size()));
}

void DefineMethod(Compiler* c, Variable classVariable, bool isStatic, int methodSymbol) {
  // The class is loaded above the method's closure, or above the foreign signature string, and
  // METHOD_INSTANCE or METHOD_STATIC binds it under the symbol.
  LoadVariable(c, classVariable);
  Code instruction = isStatic ? CODE_METHOD_STATIC : CODE_METHOD_INSTANCE;
  EmitShortArg(c, instruction, methodSymbol);
}

int DeclareMethod(Compiler* c, Signature* signature, const std::string& name) {
  int symbol = SignatureSymbol(c, signature);
  ClassInfo* classInfo = c->enclosingClass;
  std::vector<int>& methods = classInfo->inStatic ? classInfo->staticMethods : classInfo->methods;
  for (int m : methods) {
    // A duplicate is reported but still appended, so compilation goes on.
    if (m == symbol) {
      const char* staticPrefix = classInfo->inStatic ? "static " : "";
      Error(c, "Class %s already defines a %smethod '%s'.", classInfo->name->value, staticPrefix, name.c_str());
      break;
    }
  }
  methods.push_back(symbol);
  return symbol;
}

bool Method(Compiler* c, Variable classVariable) {
  std::vector<Attribute> attributes;
  // Attributes collected since the last member belong to this method.
  attributes.swap(c->attributes);
  bool isForeign = Match(c, TOKEN_FOREIGN);
  bool isStatic = Match(c, TOKEN_STATIC);
  c->enclosingClass->inStatic = isStatic;
  // The token after foreign and static chooses the signature parser: a name, an operator, '[' or
  // construct.
  SignatureFn signatureFn = kRules[c->parser->current.type].method;
  NextToken(c->parser);
  if (signatureFn == nullptr) {
    Error(c, "Expect method definition.");
    return false;
  }
  Signature signature = SignatureFromToken(c, SIG_GETTER);
  // Points at this call's local; it is used only while this method's body is compiled.
  c->enclosingClass->signature = &signature;
  Compiler methodCompiler;
  InitCompiler(&methodCompiler, c->parser, c, true);
  signatureFn(&methodCompiler, &signature);
  methodCompiler.isInitializer = signature.type == SIG_INITIALIZER;
  if (isStatic && signature.type == SIG_INITIALIZER) {
    Error(c, "A constructor cannot be static.");
  }
  std::string fullSignature = SignatureToString(&signature);
  if (!attributes.empty()) {
    std::string key = isStatic ? "static " + fullSignature : fullSignature;
    c->enclosingClass->methodAttributes.emplace_back(key, std::move(attributes));
  }
  int methodSymbol = DeclareMethod(c, &signature, fullSignature);
  if (isForeign) {
    // A foreign method has no body, so the signature string stands where the closure would be.
    // vm->compiler is reset by hand because EndCompiler is not called.
    EmitConstant(c, WrenNewStringLength(c->parser->vm, fullSignature.data(), fullSignature.size()));
    methodCompiler.parser->vm->compiler = methodCompiler.parent;
  } else {
    Consume(c, TOKEN_LEFT_BRACE, "Expect '{' to begin method body.");
    FinishBody(&methodCompiler);
    EndCompiler(&methodCompiler, fullSignature.data(), static_cast<int>(fullSignature.size()));
  }
  DefineMethod(c, classVariable, isStatic, methodSymbol);
  // An initializer is defined twice: as the instance method "init new(_)" and as the static
  // constructor "new(_)" built by CreateConstructor.
  if (signature.type == SIG_INITIALIZER) {
    signature.type = SIG_METHOD;
    int constructorSymbol = SignatureSymbol(c, &signature);
    signature.type = SIG_INITIALIZER;
    CreateConstructor(c, &signature, methodSymbol);
    DefineMethod(c, classVariable, true, constructorSymbol);
  }
  return true;
}

void ClassDefinition(Compiler* c, bool isForeign) {
  std::vector<Attribute> classAttributes;
  classAttributes.swap(c->attributes);
  Variable classVariable;
  classVariable.scope = c->scopeDepth == -1 ? SCOPE_MODULE : SCOPE_LOCAL;
  classVariable.index = DeclareNamedVariable(c);
  Value classNameString = WrenNewStringLength(c->parser->vm, c->parser->previous.start,
                                              static_cast<size_t>(c->parser->previous.length));
  c->parser->keep.push_back(classNameString);
  // The emitted code pushes the name, then the superclass, then runs CLASS or FOREIGN_CLASS.
  EmitConstant(c, classNameString);
  if (Match(c, TOKEN_IS)) {
    // The "{" after the superclass begins the class body, not a block argument.
    bool saved = c->parser->noBlockArgument;
    c->parser->noBlockArgument = true;
    ParsePrecedence(c, PREC_CALL);
    c->parser->noBlockArgument = saved;
  } else {
    // Without "is", the superclass is Object.
    LoadCoreVariable(c, "Object");
  }
  int numFieldsInstruction = -1;
  if (isForeign) {
    EmitOp(c, CODE_FOREIGN_CLASS);
  } else {
    // 255 is a placeholder for the field count, patched once the body is compiled and every field
    // has been seen.
    numFieldsInstruction = EmitByteArg(c, CODE_CLASS, 255);
  }
  DefineVariable(c, classVariable.index);
  // Static fields become locals of this scope.
  PushScope(c);
  ClassInfo classInfo;
  classInfo.isForeign = isForeign;
  classInfo.inStatic = false;
  classInfo.signature = nullptr;
  classInfo.name = AsString(classNameString);
  classInfo.classAttributes = std::move(classAttributes);
  c->enclosingClass = &classInfo;
  Consume(c, TOKEN_LEFT_BRACE, "Expect '{' after class declaration.");
  MatchLine(c);
  // Attribute lines may precede each member. A member must be followed by a newline unless '}'
  // ends the class.
  while (!Match(c, TOKEN_RIGHT_BRACE)) {
    if (Match(c, TOKEN_HASH)) {
      ParseAttribute(c);
      continue;
    }
    if (!Method(c, classVariable)) break;
    if (Match(c, TOKEN_RIGHT_BRACE)) break;
    ConsumeLine(c, "Expect newline after definition in class.");
  }
  if (!c->attributes.empty()) {
    Error(c, "Attributes can only specified before a class or a method");
    c->attributes.clear();
  }
  // END_CLASS takes the class and the attributes object, or null.
  LoadVariable(c, classVariable);
  if (!classInfo.classAttributes.empty() || !classInfo.methodAttributes.empty()) {
    EmitClassAttributes(c, &classInfo);
  } else {
    EmitOp(c, CODE_NULL);
  }
  EmitOp(c, CODE_END_CLASS);
  // The number of distinct field names; Field reports any index of 255 or more.
  if (!isForeign) c->fn->code.data[numFieldsInstruction] = static_cast<uint8_t>(classInfo.fields.Count());
  c->enclosingClass = nullptr;
  PopScope(c);
}

// import "name" [for A, B as C]: IMPORT_MODULE runs the module once (leaving it in vm->lastModule), then
// IMPORT_VARIABLE copies each named variable into a new variable here.
void Import(Compiler* c) {
  IgnoreNewlines(c);
  Consume(c, TOKEN_STRING, "Expect a string after 'import'.");
  int moduleConstant = AddConstant(c, c->parser->previous.value);
  // The module name becomes a constant, and the value IMPORT_MODULE pushes is popped.
  EmitShortArg(c, CODE_IMPORT_MODULE, moduleConstant);
  EmitOp(c, CODE_POP);
  if (!Match(c, TOKEN_FOR)) return;
  do {
    IgnoreNewlines(c);
    Consume(c, TOKEN_NAME, "Expect variable name.");
    Token sourceVariableToken = c->parser->previous;
    Value nameString = WrenNewStringLength(c->parser->vm, sourceVariableToken.start,
                                           static_cast<size_t>(sourceVariableToken.length));
    c->parser->keep.push_back(nameString);
    int sourceVariableConstant = AddConstant(c, nameString);
    int slot = -1;
    if (Match(c, TOKEN_AS)) {
      // In an import with "for A as B", the new variable is B; without "as" it keeps the imported
      // name.
      slot = DeclareNamedVariable(c);
    } else {
      slot = DeclareVariable(c, &sourceVariableToken);
    }
    // IMPORT_VARIABLE fetches the named variable from the imported module; DefineVariable then
    // stores it here.
    EmitShortArg(c, CODE_IMPORT_VARIABLE, sourceVariableConstant);
    DefineVariable(c, slot);
  } while (Match(c, TOKEN_COMMA));
}

void VariableDefinition(Compiler* c) {
  Consume(c, TOKEN_NAME, "Expect variable name.");
  Token nameToken = c->parser->previous;
  // The initializer is compiled before the name is declared, so in "var a = a" the right-hand a
  // does not refer to the new variable.
  if (Match(c, TOKEN_EQ)) {
    IgnoreNewlines(c);
    Expression(c);
  } else {
    Null(c, false);
  }
  int symbol = DeclareVariable(c, &nameToken);
  DefineVariable(c, symbol);
}

void Definition(Compiler* c) {
  DepthGuard guard(c);
  if (guard.tooDeep) return;
  // Attribute lines may precede only class and foreign class; otherwise they are reported and
  // dropped.
  if (Peek(c) == TOKEN_HASH) {
    while (Match(c, TOKEN_HASH)) ParseAttribute(c);
    if (Peek(c) != TOKEN_CLASS && Peek(c) != TOKEN_FOREIGN) {
      Error(c, "Attributes can only specified before a class or a method");
      c->attributes.clear();
    }
  }
  if (Match(c, TOKEN_CLASS)) {
    ClassDefinition(c, false);
    return;
  }
  if (Match(c, TOKEN_FOREIGN)) {
    Consume(c, TOKEN_CLASS, "Expect 'class' after 'foreign'.");
    ClassDefinition(c, true);
    return;
  }
  // Pending attributes are dropped before any other kind of definition.
  c->attributes.clear();
  if (Match(c, TOKEN_IMPORT)) {
    Import(c);
  } else if (Match(c, TOKEN_VAR)) {
    VariableDefinition(c);
  } else {
    Statement(c);
  }
}

int InstructionLength(const uint8_t* bytecode, const Value* constants, int ip) {
  // Operand byte counts per opcode, taken from the same WREN_OPCODES list. CLOSURE adds two bytes
  // for each upvalue of the function it loads.
  static const int kOperandBytes[] = {
#define WREN_OP_BYTES(name, bytes, effect) bytes,
      WREN_OPCODES(WREN_OP_BYTES)
#undef WREN_OP_BYTES
  };
  Code op = static_cast<Code>(bytecode[ip]);
  if (op == CODE_CLOSURE) {
    int constant = (bytecode[ip + 1] << 8) | bytecode[ip + 2];
    ObjFn* loaded = AsFn(constants[constant]);
    return 1 + 2 + loaded->numUpvalues * 2;
  }
  return 1 + kOperandBytes[op];
}

}  // namespace

// ---------------------------------------------------------------- entry points

// Compiles `source` into the module's top-level function, or returns null after reporting errors. A fixed
// sequence: parser and compiler set-up, the statements, the end of the module and the check of implicit names.
ObjFn* WrenCompile(WrenVM* vm, ObjModule* module, const char* source, bool isExpression, bool printErrors) {
  if (std::strncmp(source, "\xEF\xBB\xBF", 3) == 0) source += 3;
  Parser parser;
  parser.vm = vm;
  parser.module = module;
  parser.source = source;
  parser.tokenStart = source;
  parser.currentChar = source;
  parser.currentLine = 1;
  parser.numParens = 0;
  parser.current.type = TOKEN_ERROR;
  parser.current.start = source;
  parser.current.length = 0;
  parser.current.line = 0;
  parser.current.value = kUndefinedVal;
  parser.printErrors = printErrors;
  parser.hasError = false;
  Compiler* savedCompiler = vm->compiler;
  Compiler compiler;
  compiler.parent = nullptr;
  compiler.parser = &parser;
  compiler.fn = nullptr;
  compiler.constants = nullptr;
  // The outer compiler must be visible to the collector before anything is allocated, so it is chained
  // below whatever compilation may already be running (Meta.compile from a running module).
  InitCompiler(&compiler, &parser, nullptr, false);
  (void)savedCompiler;
  // Primes current with the first token; the first Match then fills previous.
  NextToken(&parser);
  IgnoreNewlines(&compiler);
  if (isExpression) {
    // An expression compile leaves its value for RETURN and emits no END_MODULE.
    Expression(&compiler);
    Consume(&compiler, TOKEN_EOF, "Expect end of expression.");
  } else {
    while (!Match(&compiler, TOKEN_EOF)) {
      Definition(&compiler);
      if (!MatchLine(&compiler)) {
        Consume(&compiler, TOKEN_EOF, "Expect end of file.");
        break;
      }
    }
    EmitOp(&compiler, CODE_END_MODULE);
  }
  EmitOp(&compiler, CODE_RETURN);
  // Implicit module variables still undefined after the whole module are errors. Each is reported
  // at its first use by making previous look like that name.
  for (auto& iv : parser.implicitVars) {
    if (module->variables.data[iv.first] == kUndefinedVal) {
      const std::string& name = module->variableNames->names[static_cast<size_t>(iv.first)];
      parser.previous.type = TOKEN_NAME;
      parser.previous.start = name.c_str();
      parser.previous.length = static_cast<int>(name.size());
      parser.previous.line = iv.second;
      Error(&compiler, "Variable is used but not defined.");
    }
  }
  ObjFn* fn = EndCompiler(&compiler, "(script)", 8);
  if (fn == nullptr || parser.hasError) {
    // On failure, placeholders still undefined are set to null, so the module is not left holding
    // kUndefinedVal.
    for (auto it = parser.implicitVars.rbegin(); it != parser.implicitVars.rend(); ++it) {
      if (module->variables.data[it->first] == kUndefinedVal) module->variables.data[it->first] = kNullVal;
    }
    vm->compiler = savedCompiler;
    return nullptr;
  }
  vm->compiler = savedCompiler;
  return fn;
}

void WrenBindMethodCode(ObjClass* classObj, ObjFn* fn) {
  // Runs over a method's code when its class is created. Field operands are shifted past the
  // superclass's fields, so field 0 becomes 2 under a superclass with 2 fields. Super-call
  // constants receive the superclass. The shift is applied in place, so each function must be
  // bound only once.
  int ip = 0;
  for (;;) {
    Code instruction = static_cast<Code>(fn->code.data[ip]);
    switch (instruction) {
      case CODE_LOAD_FIELD:
      case CODE_STORE_FIELD:
      case CODE_LOAD_FIELD_THIS:
      case CODE_STORE_FIELD_THIS:
      case CODE_STORE_FIELD_THIS_POP:
        fn->code.data[ip + 1] = static_cast<uint8_t>(fn->code.data[ip + 1] + classObj->superclass->numFields);
        break;
      case CODE_SUPER_0: case CODE_SUPER_1: case CODE_SUPER_2: case CODE_SUPER_3: case CODE_SUPER_4:
      case CODE_SUPER_5: case CODE_SUPER_6: case CODE_SUPER_7: case CODE_SUPER_8: case CODE_SUPER_9:
      case CODE_SUPER_10: case CODE_SUPER_11: case CODE_SUPER_12: case CODE_SUPER_13: case CODE_SUPER_14:
      case CODE_SUPER_15: case CODE_SUPER_16: {
        int constant = (fn->code.data[ip + 3] << 8) | fn->code.data[ip + 4];
        fn->constants.data[constant] = ObjVal(classObj->superclass);
        break;
      }
      case CODE_CLOSURE: {
        int constant = (fn->code.data[ip + 1] << 8) | fn->code.data[ip + 2];
        // Functions nested in the method, such as block arguments, are bound as well.
        WrenBindMethodCode(classObj, AsFn(fn->constants.data[constant]));
        break;
      }
      // Stops at END, which EndCompiler emits last.
      case CODE_END: return;
      default: break;
    }
    // Steps over each instruction by its full length, operands included.
    ip += InstructionLength(fn->code.data, fn->constants.data, ip);
  }
}

void WrenMarkCompiler(WrenVM* vm, Compiler* compiler) {
  // Marks the parser state once, then each compiler up the parent chain.
  WrenGrayValue(vm, compiler->parser->current.value);
  WrenGrayValue(vm, compiler->parser->previous.value);
  WrenGrayObj(vm, &compiler->parser->module->obj);
  for (Value v : compiler->parser->keep) WrenGrayValue(vm, v);
  do {
    if (compiler->fn) WrenGrayObj(vm, &compiler->fn->obj);
    if (compiler->constants) WrenGrayObj(vm, &compiler->constants->obj);
    for (auto& a : compiler->attributes) WrenGrayValue(vm, a.value);
    if (compiler->enclosingClass) {
      WrenGrayObj(vm, &compiler->enclosingClass->name->obj);
      for (auto& a : compiler->enclosingClass->classAttributes) WrenGrayValue(vm, a.value);
      for (auto& m : compiler->enclosingClass->methodAttributes)
        for (auto& a : m.second) WrenGrayValue(vm, a.value);
    }
    compiler = compiler->parent;
  } while (compiler != nullptr);
}

int WrenSignatureSymbol(WrenVM* vm, const char* signature, size_t length) {
  std::string_view name(signature, length);
  int symbol = vm->methodNames.Find(name);
  // A known name returns its existing symbol, so each distinct signature is charged only once.
  if (symbol >= 0) return symbol;
  // A method name stays known for the VM's life. Code addresses at most 65536 of them, and each counts
  // towards the heap: its two copies (the list and the lookup) and their bookkeeping.
  if (vm->methodNames.Count() >= kMaxMethodSymbols) throw WrenOutOfMemory{};
  // Example: "foo(_)", 6 bytes long, counts 192 + 12 = 204 bytes.
  size_t bytes = kMethodNameBytes + 2 * length;
  WrenAccountGrowth(vm, bytes);
  vm->bytesAllocated += bytes;
  return vm->methodNames.Add(name);
}
