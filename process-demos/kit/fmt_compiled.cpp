// SPDX-License-Identifier: BSD-2-Clause
// libfmt's compiled part, once for the whole command: every other source
// uses its headers without FMT_HEADER_ONLY, so none compiles this code
// again at -O2, and the command still needs no libfmt at run time.
#include <fmt/format-inl.h>

#include <locale>

// What libfmt's headers declare and leave to its library: its number
// conversions and the locale's separators.
namespace fmt::detail {
template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<wchar_t>;
template auto decimal_point_impl(locale_ref) -> char;
template auto decimal_point_impl(locale_ref) -> wchar_t;
}  // namespace fmt::detail
