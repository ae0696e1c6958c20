#pragma once
// Reading what FLAC, Ogg Vorbis, Ogg Opus and AIFF files say about themselves: Vorbis comments
// and pictures (FLAC blocks, or METADATA_BLOCK_PICTURE in Ogg), an ID3v2 tag in front of a FLAC
// stream, an AIFF's "ID3 " chunk and its NAME, AUTH, ANNO and "(c) " chunks. Never throws; a
// damaged block gives what can be read of it and the rest is skipped. A picture over
// kMaxPictureBytes is left out with a warning, and in FLAC, ID3 and Ogg comment headers too large
// to read whole it is never read at all.
#include "core/identify/AudioHeader.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/TagData.h"

#include <string>

// Each source's own reading, before they are merged.
struct TAudioTagSources {
    bool HasComments = false, HasId3 = false, HasChunks = false;
    TTagData Comments, Id3, Chunks;
    // As stored, for a report: comment keys (upper case) with their values, one pair per value;
    // the ID3v2 tag's text frames; the AIFF text chunks by id.
    TTagFieldList CommentFields, Id3Fields, ChunkFields;
};

// An empty result for a file that cannot be read or is none of the four formats.
TAudioTagSources ReadAudioTagSources(const std::string& path);

// What the output's tag is built from: the Vorbis comments first with an ID3v2 tag filling their
// gaps (FLAC, Ogg); for AIFF the "ID3 " chunk first with the text chunks filling its gaps.
TTagData MergeAudioTags(const TAudioTagSources& sources);

// An MP3 file's tags: its ID3v2 tag at the front (pictures over kMaxPictureBytes never read), with
// the fields it lacks taken from its ID3v1 tag at the end.
TTagData ReadMp3Tags(const std::string& path);

// The tags of any input the coder reads: a RIFF/WAVE file's chunks, an MP3's ID3 tags, or the
// sources above.
TTagData ReadInputTags(const std::string& path);
