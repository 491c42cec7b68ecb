/*
 * Converts between the SDK's enumerations and the engine's numeric constants, in both directions.
 * Each pair of functions reads one table through lookUp, differing only in which column is the key
 * and which the result. A value missing from its table gives a fallback, not an exception. The
 * tables are filled during static initialisation, so static initialisers in other files must not
 * rely on them.
 */
#include "sdk/detail/PDFLibUtil.h"

#include <tuple>
#include <utility>
#include <vector>

namespace Kelvane::Mobile::detail {

namespace {

constexpr long kUnsetColourspace = 10;

// Built during static initialisation, read-only afterwards.
const std::vector<std::pair<PDFAVersion, long>> conformanceMap = [] {
    // Codes 0 to 8 equal the enumerators' own values, so code 3 becomes the PDFAVersion with value
    // 3 and back.
    std::vector<std::pair<PDFAVersion, long>> map;
    for (long code = 0; code <= 8; ++code) map.emplace_back(static_cast<PDFAVersion>(code), code);
    return map;
}();

// (engine constant, rotation, thousandths of a degree)
const std::vector<std::tuple<long, PageRotation, long>> rotationMap = {
    {0, PageRotation::Rotate0, 0},
    {1, PageRotation::Rotate90, 90000},
    {2, PageRotation::Rotate180, 180000},
    {3, PageRotation::Rotate270, 270000},
};

// RGB precedes RGBA so that sRGB reads back as RGB.
const std::vector<std::pair<Colorspace, long>> colorspaceMap = {
    {Colorspace::RGB, 40},  {Colorspace::RGBA, 40},    {Colorspace::Unknown, kUnsetColourspace},
    {Colorspace::Gray, 30}, {Colorspace::Bitonal, 20},
};

// From and To are column numbers and work for pairs and tuples alike. Result is deduced from the
// fallback, hence 0L for a long. The first matching row wins, so row order matters where a key
// repeats.
template <typename Table, typename Key, std::size_t From, std::size_t To, typename Result>
Result lookUp(Table const& table, Key key, Result fallback) {
    for (auto const& entry : table) {
        if (std::get<From>(entry) == key) return std::get<To>(entry);
    }
    return fallback;
}

}  // namespace

long PDFLibUtil::translate(PDFAVersion version) {
    return lookUp<decltype(conformanceMap), PDFAVersion, 0, 1>(conformanceMap, version, 0L);
}

PDFAVersion PDFLibUtil::translateConformance(long code) {
    return lookUp<decltype(conformanceMap), long, 1, 0>(conformanceMap, code, PDFAVersion::None);
}

long PDFLibUtil::translateToConstant(PageRotation rotation) {
    return lookUp<decltype(rotationMap), PageRotation, 1, 0>(rotationMap, rotation, 0L);
}

PageRotation PDFLibUtil::translateRotation(long constant) {
    return lookUp<decltype(rotationMap), long, 0, 1>(rotationMap, constant, PageRotation::Rotate0);
}

// The result is in thousandths of a degree: Rotate90 gives 90000, not 90.
long PDFLibUtil::translateToDeg(PageRotation rotation) {
    return lookUp<decltype(rotationMap), PageRotation, 1, 2>(rotationMap, rotation, 0L);
}

long PDFLibUtil::translate(Colorspace colorspace) {
    return lookUp<decltype(colorspaceMap), Colorspace, 0, 1>(colorspaceMap, colorspace,
                                                             kUnsetColourspace);
}

// Not a full inverse of translate: RGBA goes out as 40, and 40 comes back as RGB. Both 10 and an
// unlisted id give Unknown.
Colorspace PDFLibUtil::translateColorspace(long id) {
    return lookUp<decltype(colorspaceMap), long, 1, 0>(colorspaceMap, id, Colorspace::Unknown);
}

}  // namespace Kelvane::Mobile::detail
