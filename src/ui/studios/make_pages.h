#pragma once

#include "ui/services/feature_pages.h"

class Billing;
class Library;
class Session;
class Sizes;

namespace studios {

// The page of one feature, built on the services it uses under the session's host; null for the
// window's own pages.
QWidget* make_page(Feature feature, Session& session, Library& library, Billing& billing, const Sizes& sizes);
// Every feature's page, built in the catalogue's order.
FeaturePages make_pages(Session& session, Library& library, Billing& billing, const Sizes& sizes);

}  // namespace studios
