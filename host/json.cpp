// JSON text for the front ends' reports.
#include "host/json.h"

#include "host/printable.h"

// Reading each byte as unsigned keeps UTF-8 bytes of 80h and above out of the control range where
// char is signed, so they pass through unchanged.
std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            quoted += "\\u" + hexDigits(byte, 4, "0123456789abcdef");
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (size_t i = 0; i < items.size(); ++i) list += (i ? "," : "") + jsonString(items[i]);
    return list + "]";
}
