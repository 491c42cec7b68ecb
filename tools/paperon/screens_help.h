// paperon screens: its usage line, the summary `--help` prints, which names
// every picture the command writes, and its option lines.
#pragma once

namespace paperon::tools {

// The square brackets mark --photo as optional, while --render stands bare because a run needs it.
// As an inline constexpr pointer, the text can sit in a header included by several sources without
// clashing definitions.
inline constexpr const char* kScreensUsage = "--render DIR [--photo FILE]";

// The compiler joins these pieces with nothing between them, so each piece that ends in
// mid-sentence carries its own trailing space; without it two words would run together. The
// picture names are typed out by hand, so renaming processing.png where it is drawn, for example,
// means changing it here too.
inline constexpr const char* kScreensSummary =
    "draw every screen (375 x 667 points at scale 2; the tablet's cover at 512 x 1024, a window "
    "two thirds as wide as the 768 x 1024 tablet, beside another app) as PNG files "
    "into DIR, created if missing, over a synthetic photo of a page, or over FILE with the "
    "page's corners from the corners.csv beside it, else as the detector finds them, else "
    "none; prints the paths written. The pictures: crop-untouched.png, crop-corner-drag.png, "
    "crop-handle-drag.png (the crop screen); detection-overlay.png (the outline over the "
    "photo); status-hint-1.png to status-hint-5.png (the camera's five hints); "
    "default-toolbar.png; save-as.png; photo-picker.png; page-format.png; slider-bar.png; "
    "mode-list.png; page-grid.png, page-grid-selecting.png; recent-empty.png, "
    "recent-documents.png, recent-more-panel.png (the start page); processing.png, "
    "processing-colors.png, processing-bright.png (the page processing screen); "
    "edit-screen.png, edit-selecting.png (the document edit screen); "
    "camera-thumbnail-flight.png; road-recent.png, road-camera.png, road-two-shots.png, "
    "road-picker.png, road-three-pages.png, road-edit.png, road-rename.png, road-save-as.png, "
    "road-saved.png, road-list.png, road-reopened.png (one session from the start page to the "
    "document opened again); camera-first-start.png, camera-live-outline.png, "
    "camera-three-pages.png, camera-tablet-cover.png (the camera screen)";

// Unlike the summary, this text brings its own line breaks and indentation. Descriptions start
// after 17 characters, as in two spaces, "--render DIR" and three more, and continuation lines
// open with 17 spaces to stay aligned.
inline constexpr const char* kScreensOptions =
    "  --render DIR   the folder the pictures go into, made when missing (required)\n"
    "  --photo FILE   the photo the screens show, a PNG, JPEG, TIFF or PNM file; its\n"
    "                 page's corners are its row 'NAME,x1,y1,x2,y2,x3,y3,x4,y4' of\n"
    "                 the corners.csv beside it, else as detected, and the photo\n"
    "                 picker shows the photos of its folder (default: a synthetic\n"
    "                 photo of a page)\n";

}  // namespace paperon::tools
