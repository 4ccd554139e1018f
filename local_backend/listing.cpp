/*
 * Builds a listing route's JSON body one row at a time. ListingWriter appends each row's text
 * after "{\"items\":[" and, with gzip, feeds batches of about 256 KiB into a zlib stream whose
 * output grows body_; finish closes the array and ends the stream. accepts_gzip reads
 * Accept-Encoding to choose compression, and listing_route wraps a handler in api_text_route
 * around one writer per request.
 */
#include "listing.h"

#include "wire.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace backend {

namespace {

// Rows are compressed in batches of this much text.
constexpr size_t kBatch = 256 * 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Owns the z_stream, so deflateEnd runs whenever the writer is destroyed, including when a handler
// throws mid-listing.
struct ListingWriter::Deflate {
    z_stream z{};
    Deflate() {
        // The fastest level: a listing's rows repeat their keys and shrink several times even so, and the
        // lane's time is what every waiting listing pays. 15 + 16: a gzip wrapper.
        if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Deflate() { deflateEnd(&z); }
};

ListingWriter::ListingWriter(bool gzip) {
    if (gzip)
        deflate_ = std::make_unique<Deflate>();
    text_ = "{\"items\":[";
}

ListingWriter::~ListingWriter() = default;

void ListingWriter::add(const json& row) {
    // The comma goes before every row but the first, so the array never ends with a trailing
    // comma.
    if (!first_)
        text_ += ',';
    first_ = false;
    text_ += json_text(row);
    // Without gzip, text_ is the body itself and only grows; with gzip it is emptied after each
    // batch.
    if (deflate_ && text_.size() >= kBatch)
        flush(false);
}

void ListingWriter::flush(bool last) {
    z_stream& z = deflate_->z;
    z.next_in = reinterpret_cast<Bytef*>(text_.data());
    z.avail_in = static_cast<uInt>(text_.size());
    const int mode = last ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
        // Room is deflateBound for the pending input but at least 64 KiB, so one pass usually
        // takes all of text_; the loop repeats while input remains or, on the last call, until
        // Z_STREAM_END.
        const size_t room = std::max<size_t>(deflateBound(&z, z.avail_in), 64 * 1024);
        const size_t used = body_.size();
        body_.resize(used + room);
        z.next_out = reinterpret_cast<Bytef*>(&body_[used]);
        z.avail_out = static_cast<uInt>(room);
        status = deflate(&z, mode);
        // Shrinks body_ back to the bytes deflate actually wrote, so unused room never reaches the
        // reply.
        body_.resize(used + room - z.avail_out);
    } while (status == Z_OK && (z.avail_in > 0 || (last && status != Z_STREAM_END)));
    if (status == Z_STREAM_ERROR || (last && status != Z_STREAM_END))
        throw std::runtime_error("deflate failed");
    text_.clear();
}

std::string ListingWriter::finish() {
    text_ += "]}";
    if (!deflate_)
        return std::move(text_);
    flush(true);
    // Releases text_'s buffer before the compressed body is handed back.
    std::string().swap(text_);
    return std::move(body_);
}

bool accepts_gzip(const Request& req) {
    // "gzip, deflate", "gzip;q=0.5", "*": a coding is taken unless its q is zero; gzip named outright
    // rules over the wildcard.
    const std::string field = lower(req.get_header_value("Accept-Encoding"));
    int gzip = -1, any = -1;  // -1: not named; else whether taken
    size_t begin = 0;
    while (begin < field.size()) {
        size_t end = field.find(',', begin);
        if (end == std::string::npos)
            end = field.size();
        const std::string item = field.substr(begin, end - begin);
        begin = end + 1;
        const size_t semi = item.find(';');
        const std::string coding = trim(item.substr(0, semi));
        bool taken = true;
        if (semi != std::string::npos) {
            const std::string params = item.substr(semi + 1);
            const size_t q = params.find("q=");
            if (q != std::string::npos)
                taken = std::strtod(params.c_str() + q + 2, nullptr) > 0.0;
        }
        if (coding == "gzip" || coding == "x-gzip")
            gzip = taken;
        else if (coding == "*")
            any = taken;
    }
    // "*, gzip;q=0" gives gzip 0 and any 1, so false; "*" alone gives true; an empty header gives
    // false.
    return gzip >= 0 ? gzip == 1 : any == 1;
}

Routes::Handler listing_route(ListingHandler handler) {
    return [handler = std::move(handler)](const Request& req) {
        const bool gzip = accepts_gzip(req);
        Reply reply = api_text_route([&handler, gzip](const Request& r) {
            ListingWriter out(gzip);
            handler(r, out);
            return out.finish();
        })(req);
        // Content-Encoding is set only on a 200 reply; Vary goes on every reply because the body
        // depends on Accept-Encoding.
        if (gzip && reply.result_int() == 200)
            reply.set(boost::beast::http::field::content_encoding, "gzip");
        reply.set(boost::beast::http::field::vary, "Accept-Encoding");
        return reply;
    };
}

}  // namespace backend
