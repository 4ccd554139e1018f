#pragma once

// Every colour of the interface, once, by the role it plays: X(role, 0xAARRGGBB). The role's name is
// also the name style sheets use for it ("@accent"). Included by theme.h only.
#define QOVA_THEME_COLOURS(X)                                                       \
    /* the accent and its tints */                                                  \
    X(accent, 0xFF6750A4)                                                           \
    X(accent_hover, 0xFF4F378B)                                                     \
    X(tint, 0xFFE8DEF8)                                                             \
    X(tint_hover, 0xFFD9CCE8)                                                       \
    X(tint_line, 0xFFD0BCFF)                                                        \
    X(selection, 0xFFEADDFF)                                                        \
    X(on_tint, 0xFF1D192B)                                                          \
    /* grounds and lines */                                                         \
    X(canvas, 0xFFF6F1FA)                                                           \
    X(soft, 0xFFF3EDF7)                                                             \
    X(surface, 0xFFFFFFFF)                                                          \
    X(paper, 0xFFFFFBFE)                                                            \
    X(panel, 0xFFFAFAFA)                                                            \
    X(row_tint, 0xFFF9F7FC)                                                         \
    X(line, 0xFFE0D7EA)                                                             \
    X(divider, 0xFFE8E0F0)                                                          \
    X(nav_hover, 0xFFEDE6F4)                                                        \
    X(nav_hover_line, 0xFFD4C6E5)                                                   \
    /* text */                                                                      \
    X(ink, 0xFF1D1D1F)                                                              \
    X(on_surface, 0xFF1C1B1F)                                                       \
    X(on_surface_variant, 0xFF49454F)                                               \
    X(secondary_ink, 0xFF3C3C43)                                                    \
    X(outline, 0xFF79747E)                                                          \
    X(placeholder, 0xFF767280)                                                      \
    X(muted, 0xFF86868B)                                                            \
    X(tip, 0xFF6E6E73)                                                              \
    X(quiet, 0xFF8E8E93)                                                            \
    X(faint, 0xFFC7C7CC)                                                            \
    X(handle, 0xFFD1D1D6)                                                           \
    X(smoke, 0xFFE5E5EA)                                                            \
    /* outcomes */                                                                  \
    X(success, 0xFF34C759)                                                          \
    X(success_hover, 0xFF28A745)                                                    \
    X(spinner_green, 0xFF2E7D32)                                                    \
    X(orange, 0xFFFF9500)                                                           \
    X(orange_hover, 0xFFE08600)                                                     \
    X(orange_tint, 0xFFFFF8EC)                                                      \
    X(orange_line, 0xFFFFE1B0)                                                      \
    X(amber_ink, 0xFFB07800)                                                        \
    X(amber_deep, 0xFF8A6000)                                                       \
    X(danger, 0xFFFF3B30)                                                           \
    X(danger_hover, 0xFFD63029)                                                     \
    X(danger_tint, 0xFFFFF0EE)                                                      \
    X(error, 0xFFB3261E)                                                            \
    X(alert, 0xFFD93025)                                                            \
    X(pass_ink, 0xFF14532D)                                                         \
    X(pass_fill, 0xFFECFDF3)                                                        \
    X(pass_line, 0xFFBBF7D0)                                                        \
    X(review_ink, 0xFF9A3412)                                                       \
    X(review_fill, 0xFFFFF7ED)                                                      \
    X(review_line, 0xFFFDBA74)                                                      \
    /* blues and slates of the tool pages */                                        \
    X(system_blue, 0xFF007AFF)                                                      \
    X(system_blue_hover, 0xFF0056CC)                                                \
    X(system_blue_pressed, 0xFF004099)                                              \
    X(remodel_blue, 0xFF3478C9)                                                     \
    X(blue, 0xFF2563EB)                                                             \
    X(blue_deep, 0xFF1D4ED8)                                                        \
    X(blue_ink, 0xFF1E3A8A)                                                         \
    X(blue_tint, 0xFFEFF6FF)                                                        \
    X(blue_line, 0xFFBFDBFE)                                                        \
    X(blue_selection, 0xFFDBEAFE)                                                   \
    X(capture_blue, 0xFF3B82F6)                                                     \
    X(sky, 0xFF0EA5E9)                                                              \
    X(violet, 0xFF7C3AED)                                                           \
    X(emerald, 0xFF059669)                                                          \
    X(indigo, 0xFF4F46E5)                                                           \
    X(indigo_tint, 0xFFEEF2FF)                                                      \
    X(info_ink, 0xFF1E4E79)                                                         \
    X(info_tint, 0xFFEEF7FF)                                                        \
    X(night, 0xFF111827)                                                            \
    X(night_line, 0xFF374151)                                                       \
    X(label_ink, 0xFF1F2937)                                                        \
    X(slate_text, 0xFF4B5563)                                                       \
    X(grey_text, 0xFF6B7280)                                                        \
    X(slate, 0xFF64748B)                                                            \
    X(slate_deep, 0xFF475569)                                                       \
    X(mist, 0xFFF8FAFC)                                                             \
    X(mist_line, 0xFFCBD5E1)                                                        \
    X(card_line, 0xFFE2E8F0)                                                        \
    X(cool_line, 0xFFE5E7EB)                                                        \
    X(menu_line, 0xFFDADDE5)                                                        \
    /* the sign-in window's captcha */                                              \
    X(captcha_fill, 0xFFEFE7F8)                                                     \
    X(captcha_hover, 0xFFE4D8F4)                                                    \
    X(captcha_pressed, 0xFFD8C9EF)                                                  \
    X(captcha_disabled, 0xFFE5E5EB)                                                 \
    /* tool cards */                                                                \
    X(card_title, 0xFF2B233C)                                                       \
    X(card_text, 0xFF6F6484)                                                        \
    X(card_arrow, 0xFFB2A8C2)                                                       \
    /* the image viewer */                                                          \
    X(viewer_bar, 0xFF2A2A2C)                                                       \
    X(viewer_button, 0xFF3A3A3C)                                                    \
    X(viewer_button_hover, 0xFF4A4A4C)                                              \
    X(capture_veil, 0x6E000000)                                                     \
    /* the character stage */                                                       \
    X(stage_ink, 0xFF111111)                                                        \
    X(stage_floor, 0xFFD7CCE8)                                                      \
    X(stage_subtitle, 0xFF4D445F)                                                   \
    X(stage_skin, 0xFFFFD9C7)                                                       \
    X(mini_dress, 0xFFF3A7BC)                                                       \
    X(mini_dress_shoe, 0xFFFFF8FC)                                                  \
    X(a_line, 0xFFA78EF2)                                                           \
    X(a_line_shoe, 0xFFF1EAFF)                                                      \
    X(pinafore, 0xFFE6C15E)                                                         \
    X(pinafore_shoe, 0xFF8A6230)                                                    \
    X(gown, 0xFF352F42)                                                             \
    X(gown_shoe, 0xFF241F2D)                                                        \
    /* the try-on list's chosen model, the line-art page's default colour scheme */ \
    X(chosen_ink, 0xFF4A2A8A)                                                       \
    X(scheme_sub, 0xFFA78BFA)                                                       \
    X(scheme_accent, 0xFFF59E0B)
