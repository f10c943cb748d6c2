#include "console.h"

namespace selstat {

void Console::WriteLine(const std::string& text) {
  out_ << text << "\r\n";
  out_.flush();
}

}  // namespace selstat
