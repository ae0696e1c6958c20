# Sourced by the smoke tests that need WAV files: written from bash, no other tool.

le32() {
    local v=$1
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
        $((v >> 16 & 255)) $((v >> 24 & 255)))"
}

# A 16-bit stereo 44100 Hz WAV file of $2 data bytes of noise.
make_wav() {
    {
        printf 'RIFF'
        le32 $(($2 + 36))
        printf 'WAVEfmt '
        le32 16
        printf '\x01\x00\x02\x00'
        le32 44100
        le32 176400
        printf '\x04\x00\x10\x00data'
        le32 "$2"
        head -c "$2" /dev/urandom
    } >"$1"
}
