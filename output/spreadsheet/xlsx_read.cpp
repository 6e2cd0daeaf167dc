/*
 * Reads an .xlsx package into an XlsxDocument of sheets with cell texts, column widths and page
 * setup. The path runs from the package relationships to the workbook part, then to its
 * relationships, the shared strings and finally each sheet part. Archive unpacks a part piece by
 * piece, XmlParse feeds the pieces to expat, and small handlers pick out the elements that matter.
 * One Archive, one Keep and one cell count serve the whole read, so their bounds cover all parts
 * together. Every failure is thrown as an exception, and read_checked turns it into an Error that
 * names the file.
 */
#include "output/spreadsheet/xlsx_read.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "content/error.h"
#include "output/common/cell_ref.h"
#include "output/common/utf8_path.h"

namespace lorvane {
namespace {

// Every failure of the reader; read_xlsx adds the file's name.
[[noreturn]] void bad(const std::string& why) { throw Error(why); }

// Drops the namespace prefix, so files that choose other prefixes read alike: "x:row" gives "row",
// and "r:id" gives "id".
std::string_view local_name(const char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Expat passes names and values alternately, closed by a null pointer. The first attribute with
// the local name wins; null means there is none.
const char* attribute(const char** atts, std::string_view name) {
  for (int i = 0; atts[i] != nullptr; i += 2)
    if (local_name(atts[i]) == name) return atts[i + 1];
  return nullptr;
}

// Discarding closes the archive without trying to write anything back.
struct DiscardZip {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, DiscardZip>;

// The zip archive of the file, or of the bytes when given.
ZipHandle open_zip(const std::string& file, const std::string_view* bytes) {
  zip_error_t error;
  zip_error_init(&error);
  ZipHandle archive;
  if (bytes == nullptr) {
    int code = 0;
    // ZIP_CHECKCONS makes libzip test the archive's structure more strictly on opening and fail if
    // it is inconsistent.
    archive.reset(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) zip_error_set(&error, code, errno);
  } else {
    // The 0 leaves the bytes with the caller: libzip neither copies nor frees them, so they must
    // outlive the archive.
    zip_source_t* source =
        zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
    if (source != nullptr) {
      archive.reset(
          zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
      // The archive takes over the source only when opening succeeds; after a failure it is still
      // ours to free.
      if (!archive) zip_source_free(source);
    }
  }
  // The message belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string why = archive ? "" : zip_error_strerror(&error);
  zip_error_fini(&error);
  if (!archive) bad(why);
  return archive;
}

// The zip archive with its bounds.
class Archive {
 public:
  // Opens the file, or the bytes when given, under the name `file`.
  Archive(const std::string& file, const std::string_view* bytes,
          const XlsxLimits& limits)
      : limits_(limits), archive_(open_zip(file, bytes)) {
    // The count is -1 when there is no archive to count, hence the signed test before the cast.
    zip_int64_t entries = zip_get_num_entries(archive_.get(), 0);
    if (entries < 0 || static_cast<uint64_t>(entries) > limits_.entries)
      bad("too many parts in the archive");
  }

  bool has(const std::string& name) {
    return zip_name_locate(archive_.get(), name.c_str(), 0) >= 0;
  }

  // Hands the unpacked part to `take` a piece at a time, unpacking no
  // further than the bounds allow.
  template <class Take>
  void unpack(const std::string& name, Take take) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_.get(), name.c_str(), 0, &stat) != 0)
      bad("the part " + name + " is missing");
    // The stated size only allows an early refusal. The loop below counts the bytes that really
    // come out, so a wrong or absent size does not get past the bound.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limits_.part_bytes)
      bad("the part " + name + " is too large");
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> part(
        zip_fopen(archive_.get(), name.c_str(), 0), zip_fclose);
    if (!part)
      bad("cannot unpack " + name + ": " + zip_strerror(archive_.get()));
    uint64_t size = 0;
    char buffer[65536];
    for (;;) {
      zip_int64_t n = zip_fread(part.get(), buffer, sizeof buffer);
      if (n < 0)
        bad("cannot unpack " + name + ": " + zip_file_strerror(part.get()));
      size += static_cast<uint64_t>(n);
      // Runs on across parts for the life of the Archive, and a part unpacked twice counts twice.
      total_ += static_cast<uint64_t>(n);
      if (size > limits_.part_bytes) bad("the part " + name + " is too large");
      if (total_ > limits_.total_bytes) bad("the parts are too large together");
      // The last piece is handed over empty, before the loop ends; XmlParse::run relies on it to
      // tell expat that the part is complete.
      take(std::string_view(buffer, static_cast<size_t>(n)));
      if (n == 0) break;
    }
  }

 private:
  XlsxLimits limits_;
  ZipHandle archive_;
  uint64_t total_ = 0;
};

// Parses one XML part with expat, handing each element's start and end and
// the character data to the handlers. A DTD anywhere is refused, which also
// rules out entity expansion.
struct XmlHandlers {
  std::function<void(std::string_view, const char**)> start;
  std::function<void(std::string_view)> end = [](std::string_view) {};
  std::function<void(std::string_view)> text = [](std::string_view) {};
};

// The line a parse stopped at. Newer expat (2.9, say) counts it in 64 bits
// and marks the older call deprecated; the newer call is made wherever
// expat.h declares it (the unqualified call is looked up where it is made,
// by the parser's type, so where it is missing the first form is only set
// aside).
template <typename Parser>
auto error_line(Parser parser, int)
    -> decltype(XML_GetCurrentLineNumber64(parser)) {
  return XML_GetCurrentLineNumber64(parser);
}
// The caller passes an int 0, which must be converted to reach this overload, so it is chosen only
// when the 64-bit call does not exist.
template <typename Parser>
unsigned long long error_line(Parser parser, long) {
  return XML_GetCurrentLineNumber(parser);
}

class XmlParse {
 public:
  // Parses the part `name` of the archive as it is unpacked.
  static void run(Archive& archive, const std::string& name,
                  const XmlHandlers& handlers) {
    // Naming the encoding here overrides whatever the XML declaration says: each part is read as
    // UTF-8.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) throw std::bad_alloc();
    // Expat keeps this address and hands it to each callback. The object lives on the stack, which
    // is enough because unpack finishes the parse before returning.
    XmlParse self{handlers, parser.get()};
    XML_SetUserData(parser.get(), &self);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    archive.unpack(name, [&](std::string_view piece) {
      const bool ok =
          XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()),
                    piece.empty()) == XML_STATUS_OK;
      // A handler's own message comes first: stopping the parser also makes XML_Parse fail, and
      // expat's text would say only that parsing was aborted.
      if (!self.error_.empty()) bad(name + ": " + self.error_);
      if (!ok)
        bad(name + ": " + XML_ErrorString(XML_GetErrorCode(parser.get())) +
            " at line " + std::to_string(error_line(parser.get(), 0)));
    });
  }

 private:
  XmlParse(const XmlHandlers& h, XML_Parser p) : handlers_(h), parser_(p) {}

  // An exception cannot pass through expat: keep its message and stop.
  template <class F>
  static void guarded(void* data, F f) {
    auto* self = static_cast<XmlParse*>(data);
    // Expat may still make a callback or so after being stopped, such as the end of an empty
    // element; these are ignored so that the first message stands.
    if (!self->error_.empty()) return;
    try {
      f(self->handlers_);
    } catch (const std::exception& e) {
      self->error_ = e.what();
      // XML_FALSE makes the stop final rather than a pause that could be resumed.
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }
  static void on_start(void* data, const char* name, const char** atts) {
    guarded(data,
            [&](const XmlHandlers& h) { h.start(local_name(name), atts); });
  }
  static void on_end(void* data, const char* name) {
    guarded(data, [&](const XmlHandlers& h) { h.end(local_name(name)); });
  }
  static void on_text(void* data, const char* s, int len) {
    guarded(data, [&](const XmlHandlers& h) {
      h.text(std::string_view(s, static_cast<size_t>(len)));
    });
  }
  static void on_doctype(void* data, const char*, const char*, const char*,
                         int) {
    guarded(data, [](const XmlHandlers&) {
      bad("a document type declaration is not allowed");
    });
  }

  const XmlHandlers& handlers_;
  XML_Parser parser_;
  std::string error_;
};

// A part name from a relationship target, relative to the folder of the
// part that holds the relationship ("" for the package root).
std::string resolve(const std::string& folder, std::string_view target) {
  std::vector<std::string> parts;
  auto push_path = [&](std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      std::string_view piece = path.substr(
          start, slash == std::string_view::npos ? std::string_view::npos
                                                 : slash - start);
      if (piece == "..") {
        // A ".." above the root is dropped, so a name cannot climb out of the package.
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  if (target.empty() || target.front() != '/') push_path(folder);
  push_path(target);
  std::string name;
  for (const auto& piece : parts) name += (name.empty() ? "" : "/") + piece;
  return name;
}

std::string folder_of(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the package root "" gives
// "_rels/.rels". Without a slash, npos + 1 wraps to 0 and the whole name is used.
std::string rels_of(const std::string& part) {
  size_t slash = part.rfind('/');
  std::string folder =
      slash == std::string::npos ? "" : part.substr(0, slash + 1);
  return folder + "_rels/" + part.substr(slash + 1) + ".rels";
}

struct Relationship {
  std::string id, type, target;
};

std::vector<Relationship> read_relationships(Archive& archive,
                                             const std::string& part) {
  const std::string name = rels_of(part);
  std::vector<Relationship> rels;
  XmlParse::run(archive, name,
                {[&](std::string_view element, const char** atts) {
                  if (element != "Relationship") return;
                  const char* id = attribute(atts, "Id");
                  const char* type = attribute(atts, "Type");
                  const char* target = attribute(atts, "Target");
                  if (!id || !type || !target)
                    bad("a relationship lacks Id, Type or Target");
                  // Targets are resolved here, so the rest of the reader sees only full part
                  // names.
                  rels.push_back({id, type, resolve(folder_of(part), target)});
                }});
  return rels;
}

// Compares just the last segment of the type URI, as different editions of the format put
// different bases before it. The slash is required so that a longer word with the same ending does
// not match; the size test keeps both index calculations from wrapping.
bool has_type(const Relationship& rel, std::string_view last) {
  return rel.type.size() > last.size() &&
         rel.type.compare(rel.type.size() - last.size(), last.size(), last) ==
             0 &&
         rel.type[rel.type.size() - last.size() - 1] == '/';
}

// What the document keeps, counted against its bound: each text's bytes
// and its place, and what each cell, row and column range costs in the
// maps that hold them.
class Keep {
 public:
  static constexpr uint64_t kText = sizeof(std::string);
  static constexpr uint64_t kCell = 64, kRow = 96, kRange = 64;

  Keep(XlsxDocument& document, const XlsxLimits& limits)
      : document_(document), left_(limits.kept_bytes) {}

  // Comparing before subtracting keeps left_ from wrapping below zero. It is called before the
  // memory it accounts for is taken wherever that is possible, and a throw abandons the whole
  // document.
  void charge(uint64_t bytes) {
    if (bytes > left_) bad("the workbook holds more than can be kept");
    left_ -= bytes;
  }
  // Returns the view that document_.keep gives; shared strings and cells hold such views instead
  // of own copies.
  std::string_view text(std::string text) {
    charge(kText + text.size());
    return document_.keep(std::move(text));
  }

 private:
  XlsxDocument& document_;
  uint64_t left_;
};

// Phonetic runs (<rPh>) nest inside what they annotate; one closed that was
// never opened counts for nothing.
class Depth {
 public:
  void open() { ++depth_; }
  void close() {
    if (depth_ > 0) --depth_;
  }
  bool inside() const { return depth_ > 0; }
  void reset() { depth_ = 0; }

 private:
  unsigned depth_ = 0;
};

// Collects one entry per string item, empty ones included, because cells refer to them by
// position. An item split into formatted runs is joined: runs "7 + " and "3" make the single
// string "7 + 3". Phonetic text is left out.
std::vector<std::string_view> read_shared_strings(Archive& archive,
                                                  const std::string& name,
                                                  Keep& keep) {
  std::vector<std::string_view> strings;
  std::string text;
  bool in_si = false, in_t = false;
  Depth phonetic;
  XmlParse::run(archive, name,
                {[&](std::string_view e, const char**) {
                   if (e == "si") {
                     in_si = true;
                     text.clear();
                     phonetic.reset();
                   } else if (e == "rPh") {
                     phonetic.open();
                   } else if (e == "t") {
                     // Decided at the opening tag, so text counts only inside an item and outside
                     // phonetic runs.
                     in_t = in_si && !phonetic.inside();
                   }
                 },
                 [&](std::string_view e) {
                   if (e == "si" && in_si) {
                     in_si = false;
                     // The view in the vector is charged separately from the text, so a long list
                     // of empty strings also uses up the bound.
                     keep.charge(sizeof(std::string_view));
                     strings.push_back(keep.text(std::move(text)));
                     // A moved-from string has no specified content, so a fresh one replaces it.
                     text = std::string();
                   }
                   if (e == "rPh") phonetic.close();
                   if (e == "t") in_t = false;
                 },
                 [&](std::string_view piece) {
                   // Expat may deliver one text in several pieces, so they are appended.
                   if (in_t) text += piece;
                 }});
  return strings;
}

// The whole text must be a number: "12" passes, while "12 ", "+12" and "" are refused. from_chars
// ignores the locale, so the decimal point is the same everywhere. It does accept "nan" and "inf",
// which callers have to exclude by their range checks.
double parse_number(const char* text, const char* what) {
  if (text == nullptr) bad(std::string("missing ") + what);
  std::string_view s(text);
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size())
    bad(std::string("bad ") + what + " \"" + text + "\"");
  return value;
}

// An XML boolean: "1" or "true".
bool flag(const char* value) {
  return value != nullptr &&
         (std::string_view(value) == "1" || std::string_view(value) == "true");
}

// A whole number from 0 to 32767, or `absent` when there is none.
int small_number(const char* text, const char* what, int absent) {
  if (text == nullptr) return absent;
  double value = parse_number(text, what);
  // The range is tested first, because casting a double outside int's range is undefined. The
  // negated form refuses NaN, and the last comparison refuses fractions such as 9.5.
  if (!(value >= 0 && value <= 32767 && value == static_cast<int>(value)))
    bad(std::string("bad ") + what + " \"" + text + "\"");
  return static_cast<int>(value);
}

// The cells, widths and page setup of one sheet part.
class SheetReader {
 public:
  SheetReader(XlsxSheet& sheet, const std::vector<std::string_view>& strings,
              uint64_t& cells_left, Keep& keep)
      : sheet_(sheet),
        strings_(strings),
        cells_left_(cells_left),
        keep_(keep) {}

  XmlHandlers handlers() {
    return {[this](std::string_view e, const char** atts) { start(e, atts); },
            [this](std::string_view e) { end(e); },
            [this](std::string_view text) {
              // Text arrives in pieces and matters only between the start and end of a value;
              // formulas and other elements are passed over.
              if (collecting_) value_ += text;
            }};
  }

 private:
  void start(std::string_view e, const char** atts) {
    if (e == "col") {
      double min = parse_number(attribute(atts, "min"), "column number");
      double max = parse_number(attribute(atts, "max"), "column number");
      const char* width = attribute(atts, "width");
      if (!(min >= 1 && min <= max && max <= kMaxColumns))
        bad("column numbers outside the sheet");
      // A range that sets no width is checked but not kept, so those columns stay without one.
      if (width == nullptr) return;
      double w = parse_number(width, "column width");
      if (!(w >= 0 && w <= 255)) bad("column width outside 0 to 255");
      keep_.charge(Keep::kRange);
      // The file counts columns from 1 and includes both ends: min 1 and max 3 become 0 to 2.
      sheet_.widths.set(static_cast<uint16_t>(min - 1),
                        static_cast<uint16_t>(max - 1), w);
    } else if (e == "pageMargins") {
      XlsxPageSetup& setup = sheet_.page_setup;
      for (auto [name, margin] : {std::pair{"left", &setup.left},
                                  {"right", &setup.right},
                                  {"top", &setup.top},
                                  {"bottom", &setup.bottom}}) {
        // A margin that is not given keeps the value it already has in the page setup.
        if (const char* value = attribute(atts, name)) {
          *margin = parse_number(value, "page margin");
          if (!(*margin >= 0 && *margin <= 20))
            bad("a page margin outside 0 to 20 in");
        }
      }
    } else if (e == "pageSetup") {
      XlsxPageSetup& setup = sheet_.page_setup;
      if (const char* orientation = attribute(atts, "orientation"))
        setup.landscape = std::string_view(orientation) == "landscape";
      setup.paper_size =
          small_number(attribute(atts, "paperSize"), "paper size", 0);
    } else if (e == "printOptions") {
      sheet_.page_setup.center_horizontally =
          flag(attribute(atts, "horizontalCentered"));
      sheet_.page_setup.center_vertically =
          flag(attribute(atts, "verticalCentered"));
    } else if (e == "row") {
      const char* r = attribute(atts, "r");
      // Rows may leave out their number and then follow the row before. After row 5, next_row_ is
      // 5, so an unnumbered row gets number 6 and index 5.
      double row = r ? parse_number(r, "row number") : next_row_ + 1.0;
      if (!(row >= 1 && row <= kMaxRows)) bad("a row outside the sheet");
      row_ = static_cast<uint32_t>(row - 1);
      next_row_ = row_ + 1;
      next_column_ = 0;
    } else if (e == "c") {
      const char* r = attribute(atts, "r");
      if (r != nullptr) {
        // The cell's own reference wins over the enclosing row. A later cell without one continues
        // from it: after "C7" comes D7.
        auto cell = parse_cell(r);
        if (!cell) bad(std::string("a cell outside the sheet: \"") + r + "\"");
        row_ = cell->row;
        column_ = cell->column;
      } else {
        if (next_column_ >= kMaxColumns) bad("a cell outside the sheet");
        column_ = static_cast<uint16_t>(next_column_);
      }
      next_column_ = column_ + 1u;
      const char* t = attribute(atts, "t");
      // A cell without a type is a number, as the format defines.
      type_ = t ? t : "n";
      value_.clear();
      in_cell_ = true;
      phonetic_.reset();
    } else if (in_cell_ && (e == "v" || e == "t") && !phonetic_.inside()) {
      collecting_ = true;
    } else if (in_cell_ && e == "rPh") {
      collecting_ = false;
      phonetic_.open();
    }
  }

  void end(std::string_view e) {
    if (e == "v" || e == "t") collecting_ = false;
    if (e == "rPh") phonetic_.close();
    // The cell is stored only at its closing tag, when its value is complete.
    if (e != "c" || !in_cell_) return;
    in_cell_ = false;
    std::string_view text;
    if (type_ == "s") {
      // A missing index becomes -1 and falls to the range check below with the other bad ones.
      double index =
          value_.empty() ? -1 : parse_number(value_.c_str(), "string index");
      if (!(index >= 0 && index < static_cast<double>(strings_.size())))
        bad("a shared string index out of range");
      // The text was charged once when the strings were read; cells that share it hold views of
      // the same bytes.
      text = strings_[static_cast<size_t>(index)];
    } else if (type_ == "b") {
      text = value_ == "1" ? "TRUE" : value_.empty() ? "" : "FALSE";
    } else if (!value_.empty()) {
      // Numbers, too, are kept as the characters in the file, with no conversion or formatting.
      text = keep_.text(std::move(value_));
      value_ = std::string();
    }
    // Cells without text, such as those that carry only a style, take no place and do not count
    // against the cell bound.
    if (text.empty()) return;
    if (cells_left_ == 0) bad("too many cells");
    // Counts cells as they are read, so a repeated cell uses up the bound again even though it
    // takes no new place.
    --cells_left_;
    auto row = sheet_.rows.find(row_);
    if (row == sheet_.rows.end()) {
      keep_.charge(Keep::kRow);
      row = sheet_.rows.emplace(row_, XlsxRows::mapped_type()).first;
    }
    // When a sheet gives the same cell twice, the later text replaces the earlier one, and kCell
    // is charged just for the first.
    auto [cell, added] = row->second.try_emplace(column_, text);
    if (added)
      keep_.charge(Keep::kCell);
    else
      cell->second = text;
  }

  XlsxSheet& sheet_;
  const std::vector<std::string_view>& strings_;
  uint64_t& cells_left_;
  Keep& keep_;
  uint32_t row_ = 0, next_row_ = 0;
  uint16_t column_ = 0;
  uint32_t next_column_ = 0;
  std::string type_, value_;
  bool in_cell_ = false, collecting_ = false;
  Depth phonetic_;
};

XlsxDocument read_archive(Archive& archive, const XlsxLimits& limits) {
  std::string workbook_part;
  for (const auto& rel : read_relationships(archive, ""))
    if (has_type(rel, "officeDocument")) workbook_part = rel.target;
  if (workbook_part.empty()) bad("the package names no workbook");

  // Sheets name their parts by relationship id, so the ids are gathered before the workbook part
  // is parsed.
  std::map<std::string, std::string> targets;
  std::string strings_part;
  for (const auto& rel : read_relationships(archive, workbook_part)) {
    targets[rel.id] = rel.target;
    if (has_type(rel, "sharedStrings")) strings_part = rel.target;
  }

  XlsxDocument document;
  // Shared by the strings and all sheets, so kept_bytes bounds the document as a whole rather than
  // each part.
  Keep keep(document, limits);
  std::vector<std::string> sheet_parts;
  XmlParse::run(
      archive, workbook_part, {[&](std::string_view e, const char** atts) {
        if (e != "sheet") return;
        const char* name = attribute(atts, "name");
        const char* id = attribute(atts, "id");
        if (!name || !id) bad("a sheet lacks its name or id");
        auto target = targets.find(id);
        if (target == targets.end())
          bad(std::string("no part for the sheet ") + name);
        // Refusing a repeated part keeps one sheet part from being unpacked and stored many times
        // over. The search stays short, since the list is bounded by limits.sheets.
        if (std::find(sheet_parts.begin(), sheet_parts.end(), target->second) !=
            sheet_parts.end())
          bad("two sheets name the part " + target->second);
        if (sheet_parts.size() == limits.sheets) bad("too many sheets");
        keep.charge(sizeof(XlsxSheet) + std::strlen(name));
        // Sheets and sheet_parts grow together, so the same index joins a sheet to its part in the
        // loop below.
        document.sheets.push_back({name, {}, {}, {}});
        sheet_parts.push_back(target->second);
      }});
  if (document.sheets.empty()) bad("the workbook has no sheet");

  std::vector<std::string_view> strings;
  // A workbook without shared strings is valid. If the part is named but absent, the list stays
  // empty and a cell that refers to it fails the index check.
  if (!strings_part.empty() && archive.has(strings_part))
    strings = read_shared_strings(archive, strings_part, keep);

  uint64_t cells_left = limits.cells;
  for (size_t i = 0; i < sheet_parts.size(); ++i) {
    // The reader holds a reference into document.sheets, which works because the vector is
    // complete by now and no longer grows.
    SheetReader reader(document.sheets[i], strings, cells_left, keep);
    XmlParse::run(archive, sheet_parts[i], reader.handlers());
  }
  return document;
}

// The document, or an Error "open workbook: <name>: <why>".
XlsxDocument read_checked(const std::string& name,
                          const std::string_view* bytes,
                          const XlsxLimits& limits) {
  try {
    Archive archive(name, bytes, limits);
    return read_archive(archive, limits);
  } catch (const std::bad_alloc&) {
    throw Error("open workbook: " + name, "out of memory",
                Cause::unreadable_file);
  } catch (const std::exception& e) {
    throw Error("open workbook: " + name, e.what(), Cause::unreadable_file);
  }
}

}  // namespace

// Keeps the ranges free of overlap, which width_of depends on. With columns 0 to 9 at width 10,
// setting 3 to 5 to width 20 leaves 0 to 2 at 10, 3 to 5 at 20 and 6 to 9 at 10.
void ColumnWidths::set(uint16_t first, uint16_t last, double width) {
  // The ranges that meet [first, last] give way; what sticks out of it on
  // either side stays.
  auto it = ranges_.upper_bound(first);
  // upper_bound finds the first range that starts after `first`; the one before it may still reach
  // into the new range.
  if (it != ranges_.begin() && std::prev(it)->second.last >= first) --it;
  std::optional<std::pair<uint16_t, Range>> before, after;
  while (it != ranges_.end() && it->first <= last) {
    if (it->first < first)
      before = {it->first,
                {static_cast<uint16_t>(first - 1), it->second.width}};
    // The copied Range keeps its old end and width; only its start moves. Since its end lies
    // beyond `last`, last + 1 cannot overflow.
    if (it->second.last > last)
      after = {static_cast<uint16_t>(last + 1), it->second};
    it = ranges_.erase(it);
  }
  // The remains go in only after the erasing: the left one keeps its old start as key, and insert
  // does nothing while that key is taken.
  if (before) ranges_.insert(*before);
  if (after) ranges_.insert(*after);
  ranges_[first] = {last, width};
}

// As ranges do not overlap, only the last one starting at or before the column can hold it. A
// column in a gap or before the first range has no width.
std::optional<double> ColumnWidths::width_of(uint16_t column) const {
  auto it = ranges_.upper_bound(column);
  if (it == ranges_.begin()) return std::nullopt;
  --it;
  if (it->second.last < column) return std::nullopt;
  return it->second.width;
}

// The path goes through as UTF-8, used both to open the file and to name it in errors; the null
// pointer selects the file over bytes in memory.
XlsxDocument read_xlsx(const std::filesystem::path& file,
                       const XlsxLimits& limits) {
  return read_checked(path_utf8(file), nullptr, limits);
}

// Here the name only labels errors. The bytes are read in place and need to last just for this
// call.
XlsxDocument read_xlsx_bytes(std::string_view bytes, const std::string& name,
                             const XlsxLimits& limits) {
  return read_checked(name, &bytes, limits);
}

}  // namespace lorvane
