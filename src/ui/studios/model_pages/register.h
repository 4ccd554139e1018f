#pragma once

// The try-on, custom model and garment extract pages, handed to the designer window's page table.
namespace model_pages {
void register_pages();
}
