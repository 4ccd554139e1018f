#pragma once

// Hands the realtime design page's builder to the designer window. Call before the first window is
// made; calling again changes nothing.
namespace realtime_design_pages {
void register_pages();
}
