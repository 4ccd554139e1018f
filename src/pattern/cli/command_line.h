#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// The pattern engine's command line, callable in-process so tests need no child process.
namespace pattern::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // the pipeline failed
constexpr int EXIT_USAGE = 2;   // the options were refused

// Splits at commas, trims and upper-cases each piece and drops empty ones; nothing left means {"M"}.
QStringList parse_sizes(const QString& text);

// arguments without the program name; results go to out, usage and errors to err.
int main(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace pattern::cli
