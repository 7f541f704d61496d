// JSON read from a file or standard input: a small recursive-descent parser.
#include "host/json_reader.h"

#include <utility>

#include "host/cp437.h"
#include "host/json.h"

namespace {

// Deeper documents are refused rather than allowed to exhaust the stack.
constexpr int maximumDepth = 64;

// All the methods share one cursor, at_. A parse method starts with it on the first character of
// its value and leaves it just past the last one, so the caller goes on from there. Blanks between
// values are skipped by document, parseArray and parseObject, and an error is reported wherever
// the cursor stands.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    ErrorOr<JsonValue> document() {
        skipSpace();
        JsonValue value = TRY(parseValue(0));
        skipSpace();
        // One document holds one value: in "1 2" the cursor stops at the 2, which is refused.
        if (at_ != text_.size()) return fail("text after the end of the document");
        return value;
    }

private:
    // What is wrong, at the place where reading stopped.
    Failure fail(const std::string& message) const {
        return Failure{message + " at line " + std::to_string(line()) + ", column " + std::to_string(column())};
    }

    // Counted from the start of the text each time, as it is needed only for a failure.
    size_t line() const {
        size_t count = 1;
        for (size_t i = 0; i < at_ && i < text_.size(); ++i) count += text_[i] == '\n';
        return count;
    }

    // The search for the line's start begins before the cursor, so a newline under the cursor
    // still belongs to the line it ends. In "ab\ncd" with at_ 4, the newline is at 2 and the
    // column is 2. Columns count bytes, so a two-byte UTF-8 character takes two.
    size_t column() const {
        size_t start = text_.rfind('\n', at_ == 0 ? 0 : at_ - 1);
        return start == std::string::npos || at_ == 0 ? at_ + 1 : at_ - start;
    }

    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // The next character, when it is the one given: then it is taken.
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    // The cursor moves only when the whole word matches. What follows is left to the caller:
    // "truex" gives true here, then fails at the x.
    ErrorOr<JsonValue> literal(const char* word, JsonValue value) {
        std::string expected(word);
        if (text_.compare(at_, expected.size(), expected) != 0) return fail("not a JSON value");
        at_ += expected.size();
        return value;
    }

    ErrorOr<JsonValue> parseValue(int depth) {
        // The document's own value has depth 0, so a value inside 64 arrays or objects is still
        // read and one inside 65 is refused.
        if (depth > maximumDepth) return fail("nested more than 64 deep");
        if (at_ >= text_.size()) return fail("the document ends where a value should be");
        char c = text_[at_];
        JsonValue value;
        if (c == '{') return parseObject(depth);
        if (c == '[') return parseArray(depth);
        if (c == '"') {
            value.kind = JsonValue::string;
            value.text = TRY(parseString());
            return value;
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::boolean;
            value.truth = c == 't';
            return literal(c == 't' ? "true" : "false", value);
        }
        if (c == 'n') return literal("null", value);
        if (c == '-' || (c >= '0' && c <= '9')) return parseNumber();
        return fail("not a JSON value");
    }

    bool digits() {
        size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    // The number is checked against JSON's grammar but never converted, so its text keeps every
    // digit and the exponent as written.
    ErrorOr<JsonValue> parseNumber() {
        size_t start = at_;
        take('-');
        // A leading zero stands alone: "012" is read as 0, and the caller then fails at the 1.
        if (!take('0') && !digits()) return fail("a number without digits");
        if (take('.') && !digits()) return fail("a number without digits after its point");
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return fail("a number without digits in its exponent");
        }
        JsonValue value;
        value.kind = JsonValue::number;
        value.text = text_.substr(start, at_ - start);
        return value;
    }

    ErrorOr<uint32_t> hexDigits() {
        // Checked once for all four, so the loop can index without a test of its own.
        if (at_ + 4 > text_.size()) return fail("a \\u escape without four hex digits");
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[at_++];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return fail("a \\u escape without four hex digits");
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return value;
    }

    // A \u escape's code point, its second half taken too when it is the first of a surrogate pair.
    ErrorOr<uint32_t> escapedPoint() {
        uint32_t point = TRY(hexDigits());
        if (point >= 0xDC00 && point < 0xE000) return fail("a lone surrogate in a \\u escape");
        // Anything outside the surrogate range is complete in itself; only a first half, D800h to
        // DBFFh, goes on to need a second escape.
        if (point < 0xD800 || point >= 0xDC00) return point;
        if (text_.compare(at_, 2, "\\u") != 0) return fail("a lone surrogate in a \\u escape");
        at_ += 2;
        uint32_t low = TRY(hexDigits());
        if (low < 0xDC00 || low >= 0xE000) return fail("a lone surrogate in a \\u escape");
        return 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
    }

    ErrorOr<std::string> parseString() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) return fail("a string without its closing quote");
            unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (take('"')) return out;
            // A raw newline or tab inside the quotes ends up here; it has to be written as an
            // escape.
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at_;
                continue;
            }
            // Steps past the backslash, and fails if it was the last byte of the text.
            if (++at_ >= text_.size()) return fail("a string without its closing quote");
            char escape = text_[at_++];
            switch (escape) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': out += utf8(TRY(escapedPoint())); break;
                // Steps back so that the error's column is that of the unknown letter.
                default: --at_; return fail("an unknown escape in a string");
            }
        }
    }

    ErrorOr<JsonValue> parseArray(int depth) {
        JsonValue value;
        value.kind = JsonValue::array;
        ++at_;
        skipSpace();
        // Only an empty array may close here. After a comma the loop demands a value, so "[1,]"
        // fails at the bracket.
        if (take(']')) return value;
        for (;;) {
            skipSpace();
            value.items.push_back(TRY(parseValue(depth + 1)));
            skipSpace();
            if (take(',')) continue;
            if (take(']')) return value;
            return fail("an array without , or ] after an item");
        }
    }

    ErrorOr<JsonValue> parseObject(int depth) {
        JsonValue value;
        value.kind = JsonValue::object;
        ++at_;
        skipSpace();
        if (take('}')) return value;
        for (;;) {
            skipSpace();
            // This also refuses a comma before the closing brace.
            if (at_ >= text_.size() || text_[at_] != '"') return fail("an object member without a quoted name");
            std::string name = TRY(parseString());
            skipSpace();
            if (!take(':')) return fail("an object member without : after its name");
            skipSpace();
            JsonValue member = TRY(parseValue(depth + 1));
            // A name given twice is stored twice, in order; member picks the later one.
            value.members.push_back({std::move(name), std::move(member)});
            skipSpace();
            if (take(',')) continue;
            if (take('}')) return value;
            return fail("an object without , or } after a member");
        }
    }

    // Held by reference: the text must outlive the parser.
    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
// Being noexcept lets a growing vector move its values instead of copying whole trees.
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

// The search runs to the end so that the last of equal names wins. The pointer leads into members
// and is good only while that vector is unchanged. A value that is not an object has no members
// and gives nullptr.
const JsonValue* JsonValue::member(const std::string& name) const {
    const JsonValue* found = nullptr;
    for (const auto& [key, value] : members)
        if (key == name) found = &value;
    return found;
}

std::string JsonValue::written() const {
    switch (kind) {
        case null: return "null";
        case boolean: return truth ? "true" : "false";
        case number: return text;
        case string: return jsonString(text);
        case array: {
            std::string out = "[";
            for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i].written();
            return out + "]";
        }
        case object: {
            std::string out = "{";
            for (size_t i = 0; i < members.size(); ++i)
                out += (i ? "," : "") + jsonString(members[i].name) + ":" + members[i].value.written();
            return out + "}";
        }
    }
    return "null";
}

ErrorOr<JsonValue> parseJson(const std::string& text) {
    return Parser(text).document();
}
