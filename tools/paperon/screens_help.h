// paperon screens: its usage line and the summary `--help` prints, which
// names every picture the command writes.
#pragma once

namespace paperon::tools {

inline constexpr const char* kScreensUsage = "--render DIR [--photo FILE]";

inline constexpr const char* kScreensSummary =
    "draw every screen (375 x 667 points at scale 2; the tablet's at 768 x 1024) as PNG files "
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

}  // namespace paperon::tools
