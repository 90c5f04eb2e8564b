// What a read did not deliver, in words.
#pragma once

#include <cstdint>
#include <string>

#include "host/read_session.h"

namespace fiohost {

// "" when the image or thumbnail read delivered every row of its image
// bitmap; otherwise what is missing ("image: 12 of 40 rows delivered (result 0)").
std::string CanvasShortfall(const ReadSession& s);
// The same for a read whose lines went to a sink: whether an image bitmap
// came, and how many of its lines.
std::string CanvasShortfall(const ReadSession& s, bool image, int32_t rows);

// "" when the layer read ended with 1 and announced every layer; otherwise
// what is missing ("layers: 5 of 7 delivered; layer 6 is a group layer").
std::string LayersShortfall(const ReadSession& s);

// Whether the session is a layer read that was made.
bool LayersRead(const ReadSession& s);

// Layers the read announced.
size_t LayersAnnounced(const ReadSession& s);

}  // namespace fiohost
