// Which XMP date texts the toolkit's date reader takes. The toolkit writes
// its refusals on the process's standard error, where a line names neither
// the file nor the property; a date it would refuse is never handed to it.
#pragma once

// True when the toolkit reads `text` as a date: "YYYY", "YYYY-MM",
// "YYYY-MM-DD", each optionally followed by "Thh:mm", ":ss", ".s..." and a
// zone ("Z", "+hh:mm", "-hh:mm"); or a time alone ("Thh:mm...", "h:mm...").
// Numbers are digit runs that fit 31 bits; out-of-range months, days, hours,
// minutes and seconds are clamped by the toolkit, zones are not.
bool PdfXmpDateTextReadable(const char* text);
