// Copying a page between documents with the engine's groups shared.
//
// The library's copy brings a page's optional-content groups along as new
// groups of the target. A document gathered from single-page documents would
// then list "Text Color" and "Background" once per page, and a viewer would
// show one switch per page. So the images of the source page that belong to
// these two groups (directly, or through the AllOff membership dictionary of
// a stand-in) are painted without their OC entry while the page is copied,
// and their copies then join the target's groups of the same name. The
// library answers the existing group for a name and an equal membership
// dictionary, so every page lands on one pair; the white 1 x 1 stand-in has
// no page-specific mask and is shared as well. The source is left as it was.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pdfdoc/pdfdoc_internal.h"

namespace mrc::pdfdoc {
namespace {

struct Member {
    uint64_t original = 0;        // the source image
    uint64_t twin = 0;            // its copy without OC, painted while copying
    const char* group = nullptr;  // JPM_PDF_GROUP_*
    bool all_off = false;         // belongs through an AllOff membership dictionary
    bool off = false;             // the group starts off at the source
};

struct PageImage {
    uint64_t id = 0;
    uint64_t index = 0;
    PDF_Image_Properties_S properties{};
    PDF_Stream_Properties_S usage{};
};

// The image IDs and descriptions of the page, in the library's order.
long PageImages(PDF_Document_S* pdf, uint64_t page, std::vector<PageImage>& images) {
    for (uint64_t n = 0;; ++n) {
        PageImage image;
        image.index = n;
        const long status = PDF_Page_Get_Image_Properties(pdf, page, n, &image.id,
                                                          &image.properties, &image.usage, nullptr);
        if (status == PDF_ERR_INDEX) return 0;
        if (status != 0) return Pdf(status);
        images.push_back(image);
    }
}

// A 1 x 1 grey sample of `value`, unfiltered: the page assembly's stand-in.
bool IsStandIn(PDF_Document_S* pdf, const PageImage& image, unsigned char value) {
    const PDF_Image_Properties_S& p = image.properties;
    if (p.width != 1 || p.height != 1 || p.bitsPerComponent != 8 ||
        p.colorSpace != PDF_COLORSPACE_DEVICE_GRAY || p.imageMask || p.invertedDecode ||
        image.usage.filterCount != 0 || image.usage.dataLength != 1)
        return false;
    unsigned char sample = 0;
    return PDF_Document_Get_Stream(pdf, image.id, &sample) == 0 && sample == value;
}

void Add(std::vector<Member>& members, std::vector<uint64_t>& indexes, const PageImage& image,
         const char* group, bool all_off) {
    Member member;
    member.original = image.id;
    member.group = group;
    member.all_off = all_off;
    members.push_back(member);
    indexes.push_back(image.index);
}

// The page assembly's pattern, which names no group by itself: the library
// tells no image's OC entry. A black stand-in masked like a colour layer
// with OC marks that layer as the "Text Color" one; a white unmasked
// stand-in marks the unmasked colour layers with OC as the "Background".
void Recognise(PDF_Document_S* pdf, const std::vector<PageImage>& images,
               std::vector<Member>& members, std::vector<uint64_t>& indexes) {
    bool background = false;
    for (const PageImage& image : images) {
        if (!image.properties.hasOptionalContent) continue;
        if (image.properties.maskObjectId == 0 && IsStandIn(pdf, image, 255)) {
            Add(members, indexes, image, JPM_PDF_GROUP_BACKGROUND, true);
            background = true;
        }
        if (image.properties.maskObjectId == 0 || !IsStandIn(pdf, image, 0)) continue;
        for (const PageImage& layer : images) {
            if (layer.id == image.id || !layer.properties.hasOptionalContent ||
                layer.properties.maskObjectId != image.properties.maskObjectId ||
                IsStandIn(pdf, layer, 0))
                continue;
            Add(members, indexes, image, JPM_PDF_GROUP_TEXT_COLOUR, true);
            Add(members, indexes, layer, JPM_PDF_GROUP_TEXT_COLOUR, false);
            break;
        }
    }
    if (!background) return;
    for (const PageImage& image : images)
        if (image.properties.hasOptionalContent && image.properties.maskObjectId == 0 &&
            !IsStandIn(pdf, image, 255))
            Add(members, indexes, image, JPM_PDF_GROUP_BACKGROUND, false);
}

// Whether each member's group starts off, read from how the page is painted:
// a layer of the group is hidden exactly when the group is off, its AllOff
// stand-in exactly when the group is on.
long ReadStates(PDF_Document_S* pdf, uint64_t page, const std::vector<uint64_t>& indexes,
                std::vector<Member>& members) {
    uint64_t count = 0;
    if (long status = Pdf(PDF_Page_Get_Painted_Images_Count(pdf, page, &count))) return status;
    std::vector<PDF_Page_Painted_Image_S> painted(static_cast<size_t>(count));
    if (count > 0) {
        if (long status =
                Pdf(PDF_Page_Get_Painted_Images(pdf, page, painted.data(), count, &count)))
            return status;
    }
    for (size_t m = 0; m < members.size(); ++m)
        for (const PDF_Page_Painted_Image_S& paint : painted)
            if (paint.imageIndex == indexes[m])
                members[m].off = members[m].all_off ? paint.hidden == 0 : paint.hidden != 0;
    // A group takes one state: the one its own layer shows, where there is one.
    for (Member& member : members)
        for (const Member& other : members)
            if (!other.all_off && std::strcmp(other.group, member.group) == 0)
                member.off = other.off;
    return 0;
}

// A page whose images or paints the library cannot list (a damaged file's
// page, say) is not the page assembly's: it is copied as it is.
long FindMembers(PDF_Document_S* source, uint64_t page, std::vector<Member>& members) {
    std::vector<PageImage> images;
    std::vector<uint64_t> indexes;
    long status = PageImages(source, page, images);
    if (status == 0) Recognise(source, images, members, indexes);
    if (status == 0 && !members.empty()) status = ReadStates(source, page, indexes, members);
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    if (status != 0) members.clear();
    return 0;
}

// An image equal to `image` in everything but its OC entry.
long AddTwin(PDF_Document_S* pdf, uint64_t image, uint64_t* twin) {
    PDF_Image_Properties_S properties{};
    PDF_Stream_Properties_S usage{};
    if (long status =
            Pdf(PDF_Document_Get_Image_Properties_From_ID(pdf, image, &properties, &usage)))
        return status;
    std::vector<PDF_Filter_S> filters(static_cast<size_t>(usage.filterCount));
    std::vector<unsigned char> data(static_cast<size_t>(usage.dataLength));
    if (!filters.empty()) {
        if (long status = Pdf(PDF_Document_Get_Stream_Filters(pdf, image, filters.data())))
            return status;
    }
    if (!data.empty()) {
        if (long status = Pdf(PDF_Document_Get_Stream(pdf, image, data.data()))) return status;
    }
    properties.optionalContentObjectId = 0;
    return Pdf(PDF_Document_Add_Image(pdf, &properties, data.data(), data.size(), filters.data(),
                                      filters.size(), twin));
}

// The copied image joins the target's group (or its AllOff membership
// dictionary). The OC entry comes from a white 1 x 1 stand-in carrying it,
// which is the page's own stand-in when that is what was copied.
long Rejoin(PDF_Document_S* target, const PageImage& copied, const Member& member) {
    uint64_t group = 0;
    if (long status = Pdf(PDF_Document_Add_Optional_Content_Group(target, member.group,
                                                                  member.off ? 1 : 0, &group)))
        return status;
    uint64_t oc = group;
    if (member.all_off) {
        if (long status =
                Pdf(PDF_Document_Add_Optional_Content_Dictionary(target, 3, &group, 1, &oc)))
            return status;
    }
    uint64_t carrier = 0;
    if (long status = JPM_PDF_Handle_Add_Dummy_Masked_Layer(target, 255, 0, oc, &carrier))
        return status;
    if (member.all_off && IsStandIn(target, copied, 255) && copied.properties.maskObjectId == 0)
        return Pdf(PDF_Document_Replace_Image_By_Multiple(target, copied.id, &carrier, 1));
    return Pdf(PDF_Document_Copy_Image_Optional_Content_Setting(target, carrier, copied.id));
}

long RejoinAll(PDF_Document_S* target, PDF_Document_S* source, uint64_t source_page,
               uint64_t position, const std::vector<Member>& members) {
    std::vector<PageImage> from, to;
    if (long status = PageImages(source, source_page, from)) return status;
    if (long status = PageImages(target, position, to)) return status;
    if (from.size() != to.size()) return JPM_ERROR_INVALID_ARGUMENT;
    for (size_t n = 0; n < from.size(); ++n)
        for (const Member& member : members)
            if (member.twin == from[n].id) {
                if (long status = Rejoin(target, to[n], member)) return status;
            }
    return 0;
}

long CopySharingGroups(PDF_Document_S* target, PDF_Document_S* source, uint64_t source_page,
                       uint64_t position) {
    std::vector<Member> members;
    if (long status = FindMembers(source, source_page, members)) return status;
    if (members.empty()) return Pdf(PDF_Document_Copy_Page(target, position, source, source_page));
    long status = 0;
    for (Member& member : members) {
        if ((status = AddTwin(source, member.original, &member.twin)) != 0) break;
        if ((status = Pdf(PDF_Document_Replace_Image_By_Multiple(source, member.original,
                                                                 &member.twin, 1))) != 0)
            break;
    }
    if (status == 0) status = Pdf(PDF_Document_Copy_Page(target, position, source, source_page));
    if (status == 0) status = RejoinAll(target, source, source_page, position, members);
    // The source page paints its own images again.
    for (Member& member : members) {
        if (member.twin == 0 || member.twin == member.original) continue;
        const long restored =
            Pdf(PDF_Document_Replace_Image_By_Multiple(source, member.twin, &member.original, 1));
        if (status == 0) status = restored;
    }
    return status;
}

}  // namespace
}  // namespace mrc::pdfdoc

extern "C" long JPM_PDF_Handle_Copy_Page(PDF_Document_S* target, PDF_Document_S* source,
                                         uint64_t source_page, uint64_t target_position) {
    if (target == nullptr || source == nullptr) return 0;
    try {
        return mrc::pdfdoc::CopySharingGroups(target, source, source_page, target_position);
    } catch (const std::bad_alloc&) {
        return JPM_ERROR_OUT_OF_MEMORY;
    }
}
