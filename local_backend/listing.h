#pragma once

#include "backend.h"
#include "routes.h"

#include <functional>
#include <memory>
#include <string>

// Listings that can run to millions of rows (the whole ledger, every card): each row's JSON is written
// once, straight into the reply body, and gzip-compressed as it goes when the client accepts that. The
// rows never stand as a tree and as text at once.
namespace backend {

// `{"items":[...]}`, one row at a time.
class ListingWriter {
  public:
    explicit ListingWriter(bool gzip);
    ~ListingWriter();
    ListingWriter(const ListingWriter&) = delete;
    ListingWriter& operator=(const ListingWriter&) = delete;

    void add(const json& row);
    // The whole body; the writer is spent.
    std::string finish();

  private:
    void flush(bool last);

    struct Deflate;
    std::unique_ptr<Deflate> deflate_;
    std::string text_;  // rows not yet compressed (gzip), or the body itself
    std::string body_;
    bool first_ = true;
};

// The request's Accept-Encoding takes gzip (a q of 0 refuses it).
bool accepts_gzip(const Request& req);

using ListingHandler = std::function<void(const Request&, ListingWriter&)>;
// As api_route, for a listing: the handler adds its rows to the writer; the reply is compressed for a
// client that accepts gzip.
Routes::Handler listing_route(ListingHandler handler);

}  // namespace backend
