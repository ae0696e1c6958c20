#include "core/convert/LameCoder.h"

#include "core/Errors.h"

TLameVersion::TLameVersion() {
    beVersion(&version_);
}

void TLameVersion::Assign(const TLameVersion& source) {
    version_.DLLMajorVersion = source.version_.DLLMajorVersion;
    version_.DLLMinorVersion = source.version_.DLLMinorVersion;
    version_.MajorVersion = source.version_.MajorVersion;
    version_.MinorVersion = source.version_.MinorVersion;
}

TLameCoder::TLameCoder() = default;
TLameCoder::~TLameCoder() = default;

void TLameCoder::Assign(const TLameCoder&) {}
void TLameCoder::SetMode(TLameMode v) {
    mode_ = v;
}
void TLameCoder::SetEnableVBR(bool v) {
    enableVBR_ = writeVBRHeader_ = v;
}
void TLameCoder::SetInputFiles(const std::vector<std::string>& files) {
    inputFiles_ = files;
}
void TLameCoder::Encode() {
    throw ELameError("not yet");
}
