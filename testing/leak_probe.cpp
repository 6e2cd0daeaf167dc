// Leaks on purpose what a print could leak, to show that LeakSanitizer with
// the suite's suppressions still reports it: "surface" draws text through
// pango on a cairo PDF surface and drops the surface, "ipp" drops a CUPS
// request, "none" frees both and must report nothing.
#include <cairo-pdf.h>
#include <cups/cups.h>
#include <pango/pangocairo.h>

#include <cstring>

namespace {

cairo_status_t discard(void*, const unsigned char*, unsigned int) {
  return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* surface_with_text() {
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(discard, nullptr, 595, 842);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font =
      pango_font_description_from_string("WenQuanYi Micro Hei 11");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, "班级 7 + 3 = ", -1);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_show_page(cr);
  cairo_destroy(cr);
  return surface;
}

ipp_t* request() {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               "ipp://localhost/jobs/1");
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  const char* leak = argc > 1 ? argv[1] : "none";
  cairo_surface_t* surface = surface_with_text();
  ipp_t* ipp = request();
  if (std::strcmp(leak, "surface") != 0) {
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  if (std::strcmp(leak, "ipp") != 0) ippDelete(ipp);
  surface = nullptr;
  ipp = nullptr;
  return 0;
}
