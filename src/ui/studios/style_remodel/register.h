#pragma once

// Hands the style remodel page's builder to the designer window. Call before the first window is made;
// calling again changes nothing.
namespace style_remodel_pages {
void register_pages();
}
