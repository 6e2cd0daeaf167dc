#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/error.h"
#include "output/common/faces.h"
#include "output/print/print_render.h"

namespace lorvane {
namespace {

// The platform's face first, TrueType: cairo embeds only the glyphs used
// from it, where embedding a subset of the CFF outlines of Noto Sans CJK
// (the fallback) costs some 30 MB at every print.
// Its size: 11 pt at pango's 96 dpi, kPrintTextEm points of the page.
std::string print_font() {
  return std::string(kFaces.text) + ", Noto Sans CJK SC 11";
}
// Of what a print draws, what pango lays out afresh, cell by cell (texts
// that run over their cells, right-to-left ones), which costs some 1 ms a
// kilobyte; the program's own 40 pages draw some 40 KB in all.
constexpr size_t kMaxPangoBytes = 256u << 10;

// cairo's writer of the PDF into memory. Nothing may unwind through
// cairo's C frames: a failure to grow the PDF becomes cairo's write error.
cairo_status_t append_bytes(void* closure, const unsigned char* data,
                            unsigned int length) noexcept {
  try {
    static_cast<std::string*>(closure)->append(
        reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

}  // namespace

namespace {

// Glyphs of one font with the clusters that tie them to their text, so the
// PDF keeps the text extractable.
struct GlyphRun {
  cairo_scaled_font_t* font;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string utf8;

  // Adds the glyphs of `other`, moved by (dx, dy), and its text at the end.
  void append(const GlyphRun& other, double dx, double dy) {
    for (cairo_glyph_t g : other.glyphs)
      glyphs.push_back({g.index, g.x + dx, g.y + dy});
    clusters.insert(clusters.end(), other.clusters.begin(),
                    other.clusters.end());
    utf8 += other.utf8;
  }

  // The same for the clusters of `other` that begin left of `limit`, in
  // its own coordinates.
  void append_before(const GlyphRun& other, double limit, double dx,
                     double dy) {
    size_t glyph = 0, byte = 0;
    for (const cairo_text_cluster_t& cluster : other.clusters) {
      if (cluster.num_glyphs > 0 && other.glyphs[glyph].x >= limit) break;
      for (int k = 0; k < cluster.num_glyphs; ++k, ++glyph) {
        const cairo_glyph_t& g = other.glyphs[glyph];
        glyphs.push_back({g.index, g.x + dx, g.y + dy});
      }
      clusters.push_back(cluster);
      utf8.append(other.utf8, byte, cluster.num_bytes);
      byte += cluster.num_bytes;
    }
  }
};

// The run of `font` among `runs`, a new one at the end when there is none.
GlyphRun& run_of(std::vector<GlyphRun>& runs, cairo_scaled_font_t* font) {
  for (GlyphRun& run : runs)
    if (run.font == font) return run;
  runs.push_back({font, {}, {}, {}});
  return runs.back();
}

// A text laid out once, drawn wherever it stands: its glyphs relative to
// the top-left of its logical box, in runs of one font.
struct ShapedText {
  std::vector<GlyphRun> runs;
  double width = 0, height = 0;  // the logical box, in points
  // Set where the batch cannot carry the text as pango would draw it
  // (right-to-left runs, glyphs missing from the face): drawn by pango.
  bool per_cell = false;
  // Where each cluster of a one-line left-to-right text ends: its right
  // edge and the length of the text up to it. Empty for other texts.
  std::vector<std::pair<double, size_t>> ends;

  // The length of the text's start that reaches `width`: the clusters that
  // begin inside it. All of it when that is not known.
  size_t reaching(double width, size_t length) const {
    auto past = std::lower_bound(ends.begin(), ends.end(), width,
                                 [](const std::pair<double, size_t>& end,
                                    double w) { return end.first < w; });
    return past == ends.end() ? length : past->second;
  }
};

// Shapes each distinct text of a document once, with the layout's font.
class Shaper {
 public:
  explicit Shaper(PangoLayout* layout) : layout_(layout) {}
  ~Shaper() {
    for (cairo_scaled_font_t* font : fonts_) cairo_scaled_font_destroy(font);
  }
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // A text of words between single blanks is put together from its words,
  // each shaped once for the whole document, and the blank's advance: the
  // 4 160 problem texts of 40 pages are made of some thirty words. Any
  // other text (tabs, line breaks, no words) is shaped whole.
  const ShapedText& shape(std::string_view text) {
    if (text.find(' ') == std::string_view::npos) return word(text);
    auto [it, added] = shaped_.try_emplace(std::string(text));
    if (added) it->second = from_words(text);
    return it->second;
  }

 private:
  ShapedText from_words(std::string_view text) {
    const bool plain =
        std::none_of(text.begin(), text.end(),
                     [](char c) {
                       return c != ' ' && static_cast<unsigned char>(c) < 0x20;
                     }) &&
        text.find_first_not_of(' ') != std::string::npos;
    if (!plain) return lay_out(text);
    const ShapedText& blank = word(" ");
    ShapedText shaped;
    shaped.height = blank.height;
    double x = 0;
    for (size_t at = 0; at < text.size();) {
      if (text[at] == ' ') {
        x += blank.width;
        ++at;
        continue;
      }
      const size_t end = std::min(text.find(' ', at), text.size());
      const ShapedText& w = word(text.substr(at, end - at));
      shaped.per_cell = shaped.per_cell || w.per_cell;
      for (auto [right, length] : w.ends)
        shaped.ends.push_back({x + right, at + length});
      shaped.height = std::max(shaped.height, w.height);
      for (const GlyphRun& run : w.runs)
        run_of(shaped.runs, run.font).append(run, x, 0);
      x += w.width;
      at = end;
    }
    shaped.width = x;
    return shaped;
  }

  const ShapedText& word(std::string_view text) {
    auto [it, added] = words_.try_emplace(std::string(text));
    if (added) it->second = lay_out(text);
    return it->second;
  }

  ShapedText lay_out(std::string_view text) {
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    ShapedText shaped;
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    shaped.width = logical.width / double(PANGO_SCALE);
    shaped.height = logical.height / double(PANGO_SCALE);
    const char* chars = pango_layout_get_text(layout_);
    const bool one_line = pango_layout_get_line_count(layout_) == 1;
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    do {
      PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
      if (run == nullptr) continue;  // the end of a line
      const PangoItem* item = run->item;
      const PangoGlyphString* glyphs = run->glyphs;
      if (item->analysis.level % 2 != 0) {
        // Right-to-left: its clusters run backwards; pango draws it.
        shaped.per_cell = true;
        continue;
      }
      PangoRectangle run_box;
      pango_layout_iter_get_run_extents(iter, nullptr, &run_box);
      const int baseline = pango_layout_iter_get_baseline(iter);
      GlyphRun& out =
          run_for(shaped, pango_cairo_font_get_scaled_font(
                              PANGO_CAIRO_FONT(item->analysis.font)));
      int x = run_box.x;
      for (int i = 0; i < glyphs->num_glyphs;) {
        // One cluster: the glyphs that share a start in the text.
        const int start = glyphs->log_clusters[i];
        int emitted = 0, j = i;
        for (; j < glyphs->num_glyphs && glyphs->log_clusters[j] == start;
             ++j) {
          const PangoGlyphInfo& g = glyphs->glyphs[j];
          if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) shaped.per_cell = true;
          if (g.glyph != PANGO_GLYPH_EMPTY) {
            out.glyphs.push_back(
                {g.glyph, (x + g.geometry.x_offset) / double(PANGO_SCALE),
                 (baseline + g.geometry.y_offset) / double(PANGO_SCALE)});
            ++emitted;
          }
          x += g.geometry.width;
        }
        const int end =
            j < glyphs->num_glyphs ? glyphs->log_clusters[j] : item->length;
        if (end < start) {  // out of logical order: pango draws it
          shaped.per_cell = true;
          break;
        }
        const std::string_view cluster(chars + item->offset + start,
                                       end - start);
        if (one_line)
          shaped.ends.push_back({x / double(PANGO_SCALE),
                                 static_cast<size_t>(item->offset + end)});
        if (cluster == " " && emitted == 1) {
          // A blank draws nothing: its place is kept by the glyphs after
          // it, and a reader sees the gap as the blank it is. Half the
          // glyphs of a problem text are blanks.
          out.glyphs.pop_back();
        } else {
          out.utf8 += cluster;
          if (end > start || emitted > 0)
            out.clusters.push_back({end - start, emitted});
        }
        i = j;
      }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    if (shaped.per_cell) shaped.ends.clear();
    return shaped;
  }

  // The run of `font` in the text; the font is kept as long as the shaper.
  GlyphRun& run_for(ShapedText& shaped, cairo_scaled_font_t* font) {
    if (fonts_.insert(font).second) cairo_scaled_font_reference(font);
    return run_of(shaped.runs, font);
  }

  PangoLayout* layout_;
  std::unordered_map<std::string, ShapedText> shaped_, words_;
  std::set<cairo_scaled_font_t*> fonts_;
};

// The glyphs of one page, gathered in drawing order into one run a font and
// drawn in as few calls as cairo allows.
class PageText {
 public:
  void add(const ShapedText& text, double x, double y) {
    for (const GlyphRun& run : text.runs)
      run_of(batches_, run.font).append(run, x, y);
  }
  // Of a text that runs over, the clusters that begin inside `width`.
  void add_within(const ShapedText& text, double width, double x, double y) {
    for (const GlyphRun& run : text.runs)
      run_of(batches_, run.font).append_before(run, width, x, y);
  }
  // Draws what is gathered and starts afresh.
  void flush(cairo_t* cr) {
    for (const GlyphRun& batch : batches_) {
      cairo_set_scaled_font(cr, batch.font);
      cairo_show_text_glyphs(
          cr, batch.utf8.data(), static_cast<int>(batch.utf8.size()),
          batch.glyphs.data(), static_cast<int>(batch.glyphs.size()),
          batch.clusters.data(), static_cast<int>(batch.clusters.size()),
          cairo_text_cluster_flags_t(0));
    }
    batches_.clear();
  }

 private:
  std::vector<GlyphRun> batches_;
};

// Draws one laid-out page on the current page of the surface.
void draw_page(cairo_t* cr, PangoLayout* layout, Shaper& shaper,
               const PrintPage& page, TextDrawing drawing, size_t& drawn_bytes,
               size_t& pango_bytes) {
  cairo_save(cr);
  cairo_translate(cr, page.left, page.top);
  cairo_scale(cr, page.scale, page.scale);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PageText glyphs;
  for (const PrintCell& cell : page.cells) {
    const double right = cell.right, bottom = cell.bottom;
    const std::string_view chars = cell.text;
    const ShapedText& text = shaper.shape(chars);
    const double text_x = cell.left + kPrintCellPadding;
    const double text_y = bottom - text.height;
    const bool clipped = text_x + text.width > right;
    // Of a text that runs over, what lies past the clip is left out.
    const std::string_view drawn =
        clipped ? chars.substr(0, text.reaching(right - text_x, chars.size()))
                : chars;
    const bool batched = !text.per_cell && drawing == TextDrawing::batched;
    drawn_bytes += drawn.size();
    pango_bytes += batched ? 0 : drawn.size();
    if (drawn_bytes > kMaxPrintedBytes || pango_bytes > kMaxPangoBytes)
      throw Error("print: the workbook holds more text than one print draws");
    if (batched && !clipped) {
      glyphs.add(text, text_x, text_y);
      continue;
    }
    // Drawn alone, in its place in the drawing order.
    glyphs.flush(cr);
    if (clipped) {
      cairo_save(cr);
      cairo_rectangle(cr, cell.left, bottom - kPrintRowHeight - text.height,
                      right - cell.left, kPrintRowHeight + text.height);
      cairo_clip(cr);
    }
    if (batched) {
      glyphs.add_within(text, right - text_x, text_x, text_y);
      glyphs.flush(cr);
    } else {
      pango_layout_set_text(layout, drawn.data(),
                            static_cast<int>(drawn.size()));
      cairo_move_to(cr, text_x, text_y);
      pango_cairo_show_layout(cr, layout);
    }
    if (clipped) cairo_restore(cr);
  }
  glyphs.flush(cr);
  cairo_restore(cr);
}

}  // namespace

// The surface, the layout in the print's face and what the pages drew so
// far.
struct PdfDrawing::State {
  explicit State(TextDrawing drawing)
      : surface(cairo_pdf_surface_create_for_stream(append_bytes, &pdf,
                                                    kA4.width, kA4.height),
                cairo_surface_destroy),
        cr(cairo_create(surface.get()), cairo_destroy),
        layout(pango_cairo_create_layout(cr.get()), g_object_unref),
        shaper(layout.get()),
        drawing(drawing) {}

  std::string pdf;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr;
  std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout;
  Shaper shaper;
  TextDrawing drawing;
  size_t drawn_bytes = 0, pango_bytes = 0;
};

namespace {

// Renders through `step`, every failure an Error.
template <typename Step>
auto rendering(Step step) {
  try {
    return step();
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Error("print: cannot render", "out of memory");
  } catch (const std::exception& e) {
    throw Error("print: cannot render", e.what());
  }
}

}  // namespace

PdfDrawing::PdfDrawing(const std::string& title, TextDrawing drawing) {
  rendering([&] {
    state_ = std::make_unique<State>(drawing);
    cairo_pdf_surface_set_metadata(state_->surface.get(),
                                   CAIRO_PDF_METADATA_TITLE, title.c_str());
    // Layout in unhinted metrics, as on paper, in the zh-cn face.
    PangoLayout* layout = state_->layout.get();
    PangoContext* context = pango_layout_get_context(layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    PangoFontDescription* font =
        pango_font_description_from_string(print_font().c_str());
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_context_changed(layout);
  });
}

PdfDrawing::~PdfDrawing() = default;

void PdfDrawing::add_page(const PrintPage& page) {
  rendering([&] {
    State& s = *state_;
    cairo_pdf_surface_set_size(s.surface.get(), page.paper.width,
                               page.paper.height);
    draw_page(s.cr.get(), s.layout.get(), s.shaper, page, s.drawing,
              s.drawn_bytes, s.pango_bytes);
    cairo_show_page(s.cr.get());
  });
}

std::string PdfDrawing::finish() {
  return rendering([&] {
    State& s = *state_;
    s.layout.reset();
    s.cr.reset();
    cairo_surface_finish(s.surface.get());
    if (cairo_status_t status = cairo_surface_status(s.surface.get()))
      throw Error(std::string("print: cannot render: ") +
                  cairo_status_to_string(status));
    return std::move(s.pdf);
  });
}

std::string render_print_pdf(const XlsxDocument& document, const Paper& paper,
                             const std::string& title, TextDrawing drawing) {
  return rendering([&] {
    PdfDrawing pdf(title, drawing);
    lay_out_print(document, paper,
                  [&](const PrintPage& page) { pdf.add_page(page); });
    return pdf.finish();
  });
}

}  // namespace lorvane
