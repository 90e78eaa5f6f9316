// Text on the monitor link and in acquisition files is 8-bit Windows-1252;
// inside the program text is UTF-8.
#pragma once

#include <string>
#include <string_view>

// Windows-1252 bytes to UTF-8. Bytes that the code page leaves undefined map
// to the control character of the same number, as Windows does.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252; characters the code page cannot hold become '?'.
std::string Utf8ToCp1252(std::string_view text);
// The low byte of each character of a UTF-8 text (what goes out on the wire
// for a command). Invalid UTF-8 bytes are passed through unchanged.
std::string Utf8LowBytes(std::string_view text);
