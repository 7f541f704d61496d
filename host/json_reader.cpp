// JSON read from a file or standard input: a small recursive-descent parser.
#include "host/json_reader.h"

#include <utility>

#include "host/cp437.h"
#include "host/json.h"

namespace {

// Deeper documents are refused rather than allowed to exhaust the stack.
constexpr int maximumDepth = 64;

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    ErrorOr<JsonValue> document() {
        JsonValue value;
        skipSpace();
        if (parseValue(value, 0)) {
            skipSpace();
            if (at_ == text_.size()) return value;
            fail("text after the end of the document");
        }
        return Failure{error_ + " at line " + std::to_string(line()) + ", column " + std::to_string(column())};
    }

private:
    bool fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return false;
    }

    size_t line() const {
        size_t count = 1;
        for (size_t i = 0; i < at_ && i < text_.size(); ++i) count += text_[i] == '\n';
        return count;
    }

    size_t column() const {
        size_t start = text_.rfind('\n', at_ == 0 ? 0 : at_ - 1);
        return start == std::string::npos || at_ == 0 ? at_ + 1 : at_ - start;
    }

    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool literal(const char* word) {
        std::string expected(word);
        if (text_.compare(at_, expected.size(), expected) != 0) return fail("not a JSON value");
        at_ += expected.size();
        return true;
    }

    bool parseValue(JsonValue& value, int depth) {
        if (depth > maximumDepth) return fail("nested more than 64 deep");
        if (at_ >= text_.size()) return fail("the document ends where a value should be");
        char c = text_[at_];
        if (c == '{') return parseObject(value, depth);
        if (c == '[') return parseArray(value, depth);
        if (c == '"') {
            value.kind = JsonValue::string;
            return parseString(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::boolean;
            value.truth = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            value.kind = JsonValue::null;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return parseNumber(value);
        return fail("not a JSON value");
    }

    bool digits() {
        size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool parseNumber(JsonValue& value) {
        size_t start = at_;
        if (text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return fail("a number without digits");
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return fail("a number without digits after its point");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return fail("a number without digits in its exponent");
        }
        value.kind = JsonValue::number;
        value.text = text_.substr(start, at_ - start);
        return true;
    }

    bool hexDigits(uint32_t& value) {
        if (at_ + 4 > text_.size()) return fail("a \\u escape without four hex digits");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[at_++];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return fail("a \\u escape without four hex digits");
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= text_.size()) return fail("a string without its closing quote");
            unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at_;
                continue;
            }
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
                case 'u': {
                    uint32_t point;
                    if (!hexDigits(point)) return false;
                    if (point >= 0xD800 && point < 0xDC00) {
                        uint32_t low;
                        if (text_.compare(at_, 2, "\\u") != 0) return fail("a lone surrogate in a \\u escape");
                        at_ += 2;
                        if (!hexDigits(low)) return false;
                        if (low < 0xDC00 || low >= 0xE000) return fail("a lone surrogate in a \\u escape");
                        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    } else if (point >= 0xDC00 && point < 0xE000) {
                        return fail("a lone surrogate in a \\u escape");
                    }
                    out += utf8(point);
                    break;
                }
                default: --at_; return fail("an unknown escape in a string");
            }
        }
    }

    bool parseArray(JsonValue& value, int depth) {
        value.kind = JsonValue::array;
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            JsonValue item;
            skipSpace();
            if (!parseValue(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("an array without , or ] after an item");
        }
    }

    bool parseObject(JsonValue& value, int depth) {
        value.kind = JsonValue::object;
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != '"') return fail("an object member without a quoted name");
            std::string name;
            if (!parseString(name)) return false;
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') return fail("an object member without : after its name");
            ++at_;
            skipSpace();
            JsonValue member;
            if (!parseValue(member, depth + 1)) return false;
            value.members.push_back({std::move(name), std::move(member)});
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("an object without , or } after a member");
        }
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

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
