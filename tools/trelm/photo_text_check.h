// The check `trelm pack` makes of a region whose images are named by the texts of text boxes (the
// photo a host swaps): each such image needs a page drawn with its text style to reach the
// reference engine (the text box shown, its font size and colour not 0), and before the shape
// that shows the photo, or the photo follows its text a draw late.
#pragma once

#include <string>
#include <vector>

namespace trelm::tool {

// One sentence per problem found in the region file at `utf8Path` (none: nothing to say, also
// for a file without such images). The walk is the draw's own, with an engine that only listens.
std::vector<std::string> CheckPhotoTexts(const std::string& utf8Path);

}  // namespace trelm::tool
