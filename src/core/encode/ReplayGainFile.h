#pragma once
// Album values for MP3s that are already written: known only when an album's last track is done,
// they go into each track's tag afterwards, without encoding again.
#include "core/loudness/Loudness.h"

#include <string>

// Sets REPLAYGAIN_ALBUM_GAIN and REPLAYGAIN_ALBUM_PEAK in the ID3v2 tag at the start of the MP3
// (variants of any case replaced; everything else kept, the audio byte for byte). The file is
// replaced whole through a temporary file, so a crash at any moment leaves the old file or the
// new one, never a mixture. Returns "" or why it could not.
std::string WriteAlbumGain(const std::string& mp3, const TReplayGain& album);
