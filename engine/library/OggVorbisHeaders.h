#pragma once

class RegularFileReader;

/** The three header packets that open an Ogg Vorbis stream, checked before libsndfile reads
    them: libsndfile keeps what it parsed of a Vorbis header that it then refuses (several
    kilobytes a load), and ignores the result of its second and third packets. */
struct OggVorbisHeaders
{
    /** False when the file's first Ogg stream is Vorbis and its headers are not whole and valid
        within the first `maxHeaderBytes`; true for a sound Vorbis stream and for any other codec. */
    static bool areSound (RegularFileReader& file);

    /** Room for a cover picture among the comments; a header beyond it is refused. */
    static constexpr long maxHeaderBytes = 16L << 20;
};
