#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Image plugins, fonts and timers want an application object; one lives for the whole run. Every
// target's LLVMFuzzerInitialize (defined once, beside this) makes it.
void start_qt();

// Reads choices off the front of the input, then hands over what is left.
class Input {
  public:
    Input(const uint8_t* data, size_t size)
        : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size))) {}

    // 0 once the input is used up.
    uint8_t byte();
    // Up to the next sep (dropped), or the rest when there is none.
    QByteArray until(char sep);
    QByteArray rest();

  private:
    QByteArray bytes_;
    int pos_ = 0;
};

// A file in this process's scratch folder holding bytes, for code that reads from disk.
QString write_scratch(const QString& name, const QByteArray& bytes);
QString scratch_dir();

// A broken expectation is a finding like any crash.
[[noreturn]] void fail(const char* what);

}  // namespace fuzz
