// Cuts text into lines that end in LF, CR or CR LF, whichever an editor
// wrote. The text may arrive in pieces (a file read block by block); a line
// that spans pieces is gathered whole, and a line end at the very end of the
// text starts no further line.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace rg::host {

class LineSplitter {
 public:
  // Hands `onLine` each line that `piece` completes, without its end.
  template <typename OnLine>
  void Feed(std::string_view piece, OnLine&& onLine) {
    std::size_t start = 0;
    // A CR that ended the last piece may be the first half of a CR LF.
    if (afterCr_ && !piece.empty()) {
      afterCr_ = false;
      if (piece.front() == '\n') start = 1;
    }
    while (start < piece.size()) {
      const std::size_t end = LineEnd(piece, start);
      if (end == std::string_view::npos) {
        pending_.append(piece.substr(start));
        return;
      }
      if (pending_.empty()) {
        onLine(piece.substr(start, end - start));
      } else {
        pending_.append(piece.substr(start, end - start));
        onLine(std::string_view(pending_));
        pending_.clear();
      }
      start = end + 1;
      if (piece[end] == '\r') {
        if (start == piece.size()) afterCr_ = true;
        else if (piece[start] == '\n') ++start;
      }
    }
  }

  // Hands `onLine` the last line, when the text does not end with a line end.
  template <typename OnLine>
  void Finish(OnLine&& onLine) {
    if (!pending_.empty()) onLine(std::string_view(pending_));
    pending_.clear();
    afterCr_ = false;
  }

 private:
  // The first CR or LF from `start` on: memchr for each, the CR sought only
  // up to the LF, since lines end in LF far more often.
  static std::size_t LineEnd(std::string_view piece, std::size_t start) {
    const char* begin = piece.data() + start;
    const std::size_t rest = piece.size() - start;
    const void* lf = std::memchr(begin, '\n', rest);
    const std::size_t length = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : rest;
    const void* cr = std::memchr(begin, '\r', length);
    if (cr != nullptr) return start + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
    return lf != nullptr ? start + length : std::string_view::npos;
  }

  std::string pending_;  // a line begun in an earlier piece
  bool afterCr_ = false;
};

}  // namespace rg::host
