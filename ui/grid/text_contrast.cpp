#include "ui/grid/text_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace VRK::UI {

namespace {

// An 8-bit sRGB channel in linear light; a painted grid asks this for every coloured cell.
const std::array<double, 256>& LinearChannels()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            values[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return table;
}

}  // namespace

double RelativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const auto& linear = LinearChannels();
    return 0.2126 * linear[static_cast<std::size_t>(rgb.red())] +
           0.7152 * linear[static_cast<std::size_t>(rgb.green())] +
           0.0722 * linear[static_cast<std::size_t>(rgb.blue())];
}

double ContrastRatio(const QColor& first, const QColor& second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableTextColor(const QColor& background, const QColor& preferred)
{
    if (!background.isValid())
        return preferred;
    if (preferred.isValid() && ContrastRatio(background, preferred) >= kMinTextContrast)
        return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}

}  // namespace VRK::UI
