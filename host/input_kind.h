// What a file the module refuses looks like, from its first bytes, so that a
// refusal can say more than "not a PSP file".
#pragma once

#include <string>

namespace fiohost {

// "a PNG image", "a JPEG image", "a GIF image", "a BMP image", "a zip
// archive", "text", "empty", or, for a PSP signature whose line feed became
// CR LF, what happened to it; "" when the bytes say nothing known.
std::string WhatFileLooksLike(const std::string& path);

}  // namespace fiohost
