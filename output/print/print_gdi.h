// Draws laid-out pages with GDI, onto a printer's DC (print_job_win32.cpp)
// or any other (print_gdi_win32.cpp).
#pragma once

#include <windows.h>

#include "output/print/print_layout.h"

namespace lorvane {

// Where the points of a page land on a device: its resolution and the
// corner of its printable area on the paper, in device units.
struct GdiDevice {
  double dpi_x, dpi_y;
  double offset_x, offset_y;
  // The device point of (x, y) points from the paper's top-left corner.
  POINT at(double x, double y) const;
};
GdiDevice gdi_device(HDC dc);

// Draws the page's texts on `dc` where the layout puts them (their left
// edge and the bottom of their line on the anchor), in the platform's face
// at the page's scale, each clipped at its cell's right bound. Counts the
// bytes drawn into `drawn_bytes`; throws Error past kMaxPrintedBytes or
// when GDI fails.
void draw_page_gdi(HDC dc, const GdiDevice& device, const PrintPage& page,
                   size_t& drawn_bytes);

}  // namespace lorvane
