/*
 * Turns the words after a pwl source's nodes into the corners of its shape. The words are first
 * sorted into points= and file=, a setting displacing the other parameter from the line, and
 * exactly one must remain. Its text is then read here or handed to ReadPwlFile, and both ways
 * check each corner with ReadCorner.
 */
#include "pwl_shape.h"

#include <algorithm>

#include "kit/platform_paths.h"
#include "simulate/pwl_table.h"

namespace rg::host {
namespace {

// "T0:V0,T1:V1,..." as points= writes it.
std::vector<Corner> ReadPoints(const LineReader& reader, const std::string& what, std::string_view text) {
  std::vector<Corner> corners;
  std::size_t start = 0;
  // An empty text or a trailing comma still gives one more, empty, corner, which is refused:
  // "0:1," has size 4 and start becomes 4, so corner 2 is read as empty. After a last corner
  // without a comma, start is size + 1 and the loop ends.
  for (std::size_t number = 1; start <= text.size(); ++number) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view point = text.substr(start, end - start);
    const std::size_t colon = point.find(':');
    const std::string prefix = what + ": points= corner " + std::to_string(number) + ": ";
    if (colon == std::string_view::npos || point.find(':', colon + 1) != std::string_view::npos) {
      reader.Fail(prefix + Shown(point) + " is not TIME:VALUE");
    }
    Corner corner{};
    // The corners so far go along, so that the new one's time can be checked against the last.
    const std::string cause = ReadCorner(point.substr(0, colon), point.substr(colon + 1), corners, corner);
    if (!cause.empty()) reader.Fail(prefix + cause);
    corners.push_back(corner);
    start = end + 1;
  }
  return corners;
}

}  // namespace

void ReadPwlShape(const LineReader& reader, const std::string& what, const std::vector<Word>& words, std::size_t first,
                  const std::filesystem::path& directory, Shape& shape) {
  const Word* points = nullptr;
  const Word* file = nullptr;
  for (std::size_t i = first; i < words.size(); ++i) {
    const Word& word = words[i];
    // A quoted word is no parameter, even with an equals sign in it, and is refused as a stray
    // word.
    const std::size_t equals = word.quoted ? std::string::npos : word.text.find('=');
    if (equals == std::string::npos) {
      reader.Fail(Message({what, ": ", Shown(word.text), " follows the parameters; nodes come first"}));
    }
    const std::string key = word.text.substr(0, equals);
    const std::string owner = word.fromSetting ? what + " (" + kSettingOrigin + ")" : what;
    const Word** slot = key == "points" ? &points : key == "file" ? &file : nullptr;
    // The lines below read through `slot`, so they rely on Fail not returning.
    if (slot == nullptr) reader.Fail(Message({owner, " has no parameter ", Shown(key), " (it takes points or file)"}));
    if (*slot != nullptr) reader.Fail(Message({owner, ": parameter ", key, " given twice"}));
    if (equals + 1 == word.text.size()) reader.Fail(Message({owner, ": parameter ", key, " has no value"}));
    *slot = &word;
  }
  // A setting of one stands for the line's other: --set T1.file=PATH on a
  // line with points= reads the file.
  if (points != nullptr && file != nullptr && points->fromSetting != file->fromSetting) {
    (points->fromSetting ? file : points) = nullptr;
  }
  // True when both are missing and when both are given.
  if ((points == nullptr) == (file == nullptr)) {
    reader.Fail(what + ": pwl takes points=T0:V0,T1:V1,... or file=PATH, one of them");
  }
  if (points != nullptr) {
    // 7 is the length of "points=", as 5 below is that of "file=".
    shape.pwl = std::make_shared<const PwlSource>(
        PwlSource{PiecewiseLinear(ReadPoints(reader, what, std::string_view(points->text).substr(7))), {}});
    return;
  }
  const std::string written = file->text.substr(5);
  std::filesystem::path path = PathFromUtf8(written);
  // With directory "nets", "t.csv" becomes "nets/t.csv"; an absolute path stays as written, and
  // "." adds nothing to the path that messages show.
  if (path.is_relative() && !directory.empty() && directory != ".") path = directory / path;
  const std::string shown = Utf8FromPath(path);
  try {
    shape.pwl = std::make_shared<const PwlSource>(PwlSource{PiecewiseLinear(ReadPwlFile(path, shown)), path});
  } catch (const InputError& error) {
    // The file as a whole is the line's fault; a row of it, the file's.
    if (error.line() != 0 || error.file() != shown) throw;
    reader.Fail(Message({what, ": file ", Shown(written), " ", error.cause()}));
  }
}

}  // namespace rg::host
