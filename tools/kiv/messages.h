// The pieces of the tool's one-line messages: quoted names, escaped control characters, and
// what an image of a given size needs.
#ifndef KIV_TOOL_MESSAGES_H
#define KIV_TOOL_MESSAGES_H

#include <string>

namespace kivtool {

// text with every control character written as \n, \t, \r or \xHH, so that a message that
// holds it stays on one line. Other bytes, backslashes included, stay as they are.
std::string Escaped(const std::string& text);
// A name or value in a message: 'text', escaped.
std::string Quoted(const std::string& text);

// The largest image the library makes: its rows, padded to the row alignment, must fit in
// 2^31 - 1 bytes.
constexpr long long kImageLimit = 2147483647;
// Bytes of a width x height image of channels elements of elementSize bytes, rows padded to
// 32 bytes as the library pads them.
long long ImageBytes(long long width, long long height, int channels, int elementSize);
// "a W x H image of C channels of E-byte elements needs N bytes, more than the 2147483647 bytes
// an image may hold" (the elements part left out for bytes).
std::string OverImageLimit(long long width, long long height, int channels, int elementSize);
// A byte count for people: "3.2 GiB", "512 MiB", "800 bytes".
std::string ByteCount(long long bytes);

}  // namespace kivtool

#endif  // KIV_TOOL_MESSAGES_H
