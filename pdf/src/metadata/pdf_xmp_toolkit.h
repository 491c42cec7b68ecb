// What the XMP record's sources share: the namespaces it uses, the toolkit's
// option bits and a scoped toolkit string.
#pragma once

#include <exempi/xmp.h>

#include <string>

namespace pdfxmp {

// Constants and a small owning wrapper over Exempi's C interface: the option bits describe
// properties, iterators and packets, while the string class holds a handle for toolkit calls and
// frees it at the end of its scope.
inline constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kPdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr const char* kPdfaId = "http://www.aiim.org/pdfa/ns/id/";

inline constexpr uint32_t kStruct = 0x100;
inline constexpr uint32_t kArray = 0x200;
inline constexpr uint32_t kOrdered = 0x400;
inline constexpr uint32_t kAlternate = 0x800;
inline constexpr uint32_t kAltText = 0x1000;
inline constexpr uint32_t kHasQualifiers = 0x10;
inline constexpr uint32_t kIsQualifier = 0x20;
inline constexpr uint32_t kHasLanguage = 0x40;
inline constexpr uint32_t kSchemaNode = 0x80000000u;
// The five form bits together: 0x100 + 0x200 + 0x400 + 0x800 + 0x1000 = 0x1F00.
inline constexpr uint32_t kComposite = 0x1F00;
inline constexpr uint32_t kIterChildren = 0x100 | 0x1000;  // direct children, no qualifiers
// Iterator bits reuse the values of property bits, 0x400 being kOrdered as well, so the two sets
// must not be mixed.
inline constexpr uint32_t kIterLeafName = 0x400;
inline constexpr uint32_t kIterOmitQualifiers = 0x1000;
inline constexpr uint32_t kReadOnlyPacket = 0x20;

class String {
  public:
    String() : handle(xmp_string_new()) {}
    ~String() {
        if (handle) xmp_string_free(handle);
    }
    // A copy would hold the same handle, and both destructors would free it.
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    XmpStringPtr get() const { return handle; }
    bool ok() const { return handle != nullptr; }
    // Passing the length keeps NUL bytes inside the text.
    std::string str() const {
        return handle ? std::string(xmp_string_cstr(handle), xmp_string_len(handle))
                      : std::string();
    }

  private:
    XmpStringPtr handle;
};

inline XmpPtr Meta(void* meta) { return static_cast<XmpPtr>(meta); }

}  // namespace pdfxmp
