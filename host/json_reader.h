// JSON read from a file or standard input (setup --apply): a parsed value tree, with the place of the first error.
#pragma once

#include <string>
#include <vector>

#include "base/error_or.h"

struct JsonMember;

struct JsonValue {
    enum Kind { null, boolean, number, string, array, object };
    Kind kind = null;
    bool truth = false;
    std::string text;  // a number as written, or a string's characters (UTF-8)
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in the order written

    // Defined where JsonMember is complete: a vector's element type must be complete where the vector is copied,
    // moved or destroyed, and the ones generated inside this class would come before it is.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // The member of that name (the last, if it is given more than once), or nullptr.
    const JsonValue* member(const std::string& name) const;
    // The value as JSON text, compact.
    std::string written() const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Parses one JSON document (RFC 8259; nesting at most 64 deep): the value, or the error with its line and column.
ErrorOr<JsonValue> parseJson(const std::string& text);
