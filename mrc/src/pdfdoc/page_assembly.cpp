// A PDF page from a page record: size and user unit, rotation, profiles,
// layers, the two optional-content groups and the thumbnail.
#include "pdfdoc/page_assembly.h"

#include <cmath>

#include "mrc/compress_props.h"
#include "pdfdoc/pdfdoc_internal.h"
#include "pdfdoc/placement_inset.h"

namespace mrc::pdfdoc {
namespace {

// Not pi / 180 to full precision: page sizes must match files written before.
constexpr double kRadiansPerDegree = 0.017453292519444445;
// 200 inches are 14400 units at 72 to the inch, the customary upper limit for a PDF page side
// without a user unit.
constexpr double kUserUnitThreshold = 200.0;  // inches

// The state of one page while it is built, handed from step to step. AddPageRectangle sets
// user_unit, which Place needs later; AddIcc sets profile_id for the images that follow; MakeGroup
// fills the group IDs once for all layers of the page. An ID of 0 means "none". The first five
// fields are filled by position in JPM_PDF_Handle_Add_Page, so their order matters.
struct Build {
    PDF_Document_S* pdf;
    JPM_Memory_S* memory;
    const JPM_PDF_Page_S* page;
    uint64_t position;
    long conformance;
    double user_unit = 1.0;
    uint64_t profile_id = 0;
    uint64_t text_group = 0;
    uint64_t text_membership = 0;
    uint64_t background_group = 0;
    uint64_t background_membership = 0;
    bool text_group_made = false;
    bool background_group_made = false;

    bool PdfA1() const { return JPM_PDF_Handle_Is_PdfA1(conformance) != 0; }
    // PDF/A forbids images that ask for interpolation, so any conformance other than 0 turns it
    // off.
    bool Interpolate() const { return conformance == 0; }
};

// Computes the box that encloses the page after its rotation, given in thousandths of a degree. A
// page of 2550 x 3300 pixels at 300 dpi with rotation 90000 becomes 11 x 8.5 inches. The absolute
// sine and cosine keep both sides positive in every quadrant.
long AddPageRectangle(Build& b) {
    const JPM_PDF_Page_S& page = *b.page;
    // Place divides by the same two resolutions without a check of its own and relies on this one.
    if (page.horizontal_dpi == 0.0f || page.vertical_dpi == 0.0f) return JPM_ERROR_INVALID_ARGUMENT;
    const double theta = static_cast<double>(page.rotation) / 1000.0 * kRadiansPerDegree;
    const double c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
    const double w = static_cast<double>(page.width), h = static_cast<double>(page.height);
    const double width = (w * c + h * s) / page.horizontal_dpi;
    const double height = (w * s + h * c) / page.vertical_dpi;
    const double rectangle[4] = {0.0, 0.0, width, height};
    const double larger = width > height ? width : height;
    // Scales so that the larger side stays below 200 units of 1/72 inch times 72: 250 inches give
    // floor(2.25) = 2, and 400 give 3. A side of exactly 200 keeps a user unit of 1.
    if (page.user_unit_option != 0 && larger > kUserUnitThreshold)
        b.user_unit = std::floor(larger / kUserUnitThreshold + 1.0);
    if (long status =
            Pdf(PDF_Document_Add_Page(b.pdf, rectangle, 0, b.position, nullptr, b.user_unit)))
        return status;
    // Orientation is a property of the page and separate from the rotation worked into the
    // rectangle above. It can only be set once the page exists.
    return Pdf(PDF_Document_Set_Page_Property(b.pdf, b.position, PDF_PAGE_PROPERTY_ROTATE,
                                              page.orientation));
}

// The ends of a layer's side, each moved one grid `step` inward (see
// placement_inset.h); a side of a few steps keeps its ends.
void InsetSide(double step, double* low, double* high) {
    // The inset takes two steps off a side, so a side that passes this test keeps more than half
    // its length. With a step of 0.1, a side of 1.0 shrinks to 0.8 and one of 0.3 stays.
    if (*high - *low <= 4.0 * step) return;
    *low += step;
    *high -= step;
}

long Place(const Build& b, const JPM_PDF_Page_Layer_S& node, uint64_t image_id) {
    const double x0 = static_cast<double>(node.x) / b.page->horizontal_dpi;
    const double y0 = static_cast<double>(node.y) / b.page->vertical_dpi;
    double rectangle[4] = {x0, y0, x0 + static_cast<double>(node.width) / b.page->horizontal_dpi,
                           y0 + static_cast<double>(node.height) / b.page->vertical_dpi};
    // The grid step is in page units, so a user unit of 2 makes it cover twice as many inches.
    // This is why user_unit must be settled before a layer is placed.
    const double step = kPlacementGridStep * b.user_unit / 72.0;  // inches
    InsetSide(step, &rectangle[0], &rectangle[2]);
    InsetSide(step, &rectangle[1], &rectangle[3]);
    return Pdf(PDF_Page_Place_Image(b.pdf, b.position, image_id, rectangle, 0, 0));
}

// The group `name` with its AllOff membership dictionary, once per page: the
// layer belongs to the group, its stand-in to the membership dictionary.
long MakeGroup(const Build& b, const char* name, unsigned char option, bool* made, uint64_t* group,
               uint64_t* membership) {
    if (option == JPM_PDF_PAGE_GROUP_NONE || *made) return 0;
    if (long status = Pdf(PDF_Document_Add_Optional_Content_Group(
            b.pdf, name, option == JPM_PDF_PAGE_GROUP_HIDDEN ? 1 : 0, group)))
        return status;
    if (long status =
            Pdf(PDF_Document_Add_Optional_Content_Dictionary(b.pdf, 3, group, 1, membership)))
        return status;
    *made = true;
    return 0;
}

long TextLayer(Build& b, const JPM_PDF_Page_Layer_S& node) {
    ImageObjectOptions mask_options;
    // PDF/A-1 allows no soft masks, so there the mask becomes a 1-bit image mask. An image mask
    // paints where a sample is 0, a soft mask where it is high; inverting the second form keeps
    // the same pixels visible.
    mask_options.image_mask = b.PdfA1();
    mask_options.interpolate = b.Interpolate();
    mask_options.invert = !b.PdfA1();
    uint64_t mask = 0;
    if (long status = AddImageObject(b.pdf, b.memory, node.mask, mask_options, &mask))
        return status;
    if (long status = MakeGroup(b, JPM_PDF_GROUP_TEXT_COLOUR, b.page->text_colour_option,
                                &b.text_group_made, &b.text_group, &b.text_membership))
        return status;
    if (b.text_membership != 0) {
        // Black text shows exactly while the "Text Color" group is off.
        uint64_t dummy = 0;
        if (long status =
                JPM_PDF_Handle_Add_Dummy_Masked_Layer(b.pdf, 0, mask, b.text_membership, &dummy))
            return status;
        if (long status = Place(b, node, dummy)) return status;
    }
    ImageObjectOptions colour;
    colour.profile_id = b.profile_id;
    colour.mask_id = mask;
    colour.optional_content_id = b.text_group;
    colour.interpolate = b.Interpolate();
    uint64_t image = 0;
    if (long status = AddImageObject(b.pdf, b.memory, node.image, colour, &image)) return status;
    return Place(b, node, image);
}

// A mask without a colour image is painted directly as a stencil, in the current fill colour. It
// joins no group and needs no profile.
long MaskLayer(const Build& b, const JPM_PDF_Page_Layer_S& node) {
    ImageObjectOptions options;
    options.image_mask = true;
    uint64_t mask = 0;
    if (long status = AddImageObject(b.pdf, b.memory, node.mask, options, &mask)) return status;
    return Place(b, node, mask);
}

long BackgroundLayer(Build& b, const JPM_PDF_Page_Layer_S& node) {
    if (long status =
            MakeGroup(b, JPM_PDF_GROUP_BACKGROUND, b.page->background_option,
                      &b.background_group_made, &b.background_group, &b.background_membership))
        return status;
    if (b.background_membership != 0) {
        // White paper shows while the "Background" group is off.
        uint64_t dummy = 0;
        if (long status = JPM_PDF_Handle_Add_Dummy_Masked_Layer(b.pdf, 255, 0,
                                                                b.background_membership, &dummy))
            return status;
        if (long status = Place(b, node, dummy)) return status;
    }
    ImageObjectOptions options;
    options.profile_id = b.profile_id;
    options.optional_content_id = b.background_group;
    options.interpolate = b.Interpolate();
    uint64_t image = 0;
    if (long status = AddImageObject(b.pdf, b.memory, node.image, options, &image)) return status;
    return Place(b, node, image);
}

// List order is painting order, so a later node covers an earlier one. A node with neither mask
// nor image is passed over without error.
long Layers(Build& b) {
    for (const JPM_PDF_Page_Layer_S* node = b.page->layers; node != nullptr; node = node->next) {
        // A layer's own profile replaces the current one and stays in use for later layers without
        // a colour box and for the thumbnail.
        if (node->image != nullptr && node->image->colour_box != nullptr) {
            if (long status = AddIcc(b.pdf, b.memory, node->image->colour_box,
                                     node->image->components, &b.profile_id))
                return status;
        }
        long status = 0;
        if (node->mask != nullptr && node->image != nullptr)
            status = TextLayer(b, *node);
        else if (node->mask != nullptr)
            status = MaskLayer(b, *node);
        else if (node->image != nullptr)
            status = BackgroundLayer(b, *node);
        if (status != 0) return status;
    }
    return 0;
}

long Thumbnail(const Build& b) {
    if (b.page->thumbnail == nullptr) return 0;
    ImageObjectOptions options;
    options.profile_id = b.profile_id;
    options.interpolate = b.Interpolate();
    uint64_t image = 0;
    if (long status = AddImageObject(b.pdf, b.memory, b.page->thumbnail, options, &image))
        return status;
    return Pdf(PDF_Page_Set_Thumbnail(b.pdf, b.position, image));
}

}  // namespace
}  // namespace mrc::pdfdoc

// Adds the page first, since every later step addresses it by position, then the page profile, the
// layers and the thumbnail. The first error ends the work; if it comes after AddPageRectangle, the
// page is already in the document.
extern "C" long JPM_PDF_Handle_Add_Page(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                        JPM_PDF_Page_S* page, uint64_t position, void* reserved,
                                        long conformance) {
    (void)reserved;
    if (pdf == nullptr || page == nullptr) return 0;
    if (memory == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    using namespace mrc::pdfdoc;
    Build b{pdf, memory, page, position, conformance};
    if (long status = AddPageRectangle(b)) return status;
    if (page->icc != nullptr) {
        if (long status = AddIcc(pdf, memory, page->icc, page->components, &b.profile_id))
            return status;
    }
    if (long status = Layers(b)) return status;
    return Thumbnail(b);
}
