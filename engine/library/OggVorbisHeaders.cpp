/*
 * Pulls the file through libogg in 64 KiB reads from its start, follows the stream of the first
 * page found, and passes that stream's first three packets to libvorbis's header parser.
 * HeaderParse owns the libogg and libvorbis states, so every early return clears them.
 */
#include "engine/library/OggVorbisHeaders.h"

#include "engine/library/RegularFileReader.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

namespace
{
/** libogg's and libvorbis's states for one check, cleared whatever way it ends. */
struct HeaderParse
{
    HeaderParse()
    {
        ogg_sync_init (&sync);
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
    }

    ~HeaderParse()
    {
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        // The stream state exists only after ogg_stream_init, which waits for the first page.
        if (streamStarted)
            ogg_stream_clear (&stream);
        ogg_sync_clear (&sync);
    }

    ogg_sync_state sync;
    ogg_stream_state stream;
    bool streamStarted = false;
    vorbis_info info;
    vorbis_comment comment;
};
} // namespace

bool OggVorbisHeaders::areSound (RegularFileReader& file)
{
    constexpr long bytesPerRead = 1 << 16;
    HeaderParse parse;
    long offset = 0;
    int packets = 0;
    while (packets < 3)
    {
        ogg_page page;
        const int found = ogg_sync_pageout (&parse.sync, &page);
        if (found == 0)
        {
            // Past the bound no buffer is asked for: 256 full reads reach 16 MiB, and the next
            // turn fails.
            char* buffer = offset < maxHeaderBytes ? ogg_sync_buffer (&parse.sync, bytesPerRead) : nullptr;
            const auto got = buffer != nullptr && file.setPosition (offset) ? file.read (buffer, bytesPerRead) : 0;
            // A file that ends before the third header packet is refused here.
            if (got <= 0)
                return false;
            ogg_sync_wrote (&parse.sync, (long) got);
            offset += (long) got;
            continue;
        }
        if (found < 0)
            continue; // bytes skipped to the next page, as libsndfile's reader does

        if (! parse.streamStarted)
        {
            ogg_stream_init (&parse.stream, ogg_page_serialno (&page));
            parse.streamStarted = true;
        }
        // Pages of other streams are refused by the stream and skipped.
        if (ogg_stream_pagein (&parse.stream, &page) != 0)
            continue;

        ogg_packet packet;
        // Zero means the page needs more bytes; a negative value is a gap in the packet sequence.
        for (int out; packets < 3 && (out = ogg_stream_packetout (&parse.stream, &packet)) != 0;)
        {
            if (out < 0)
                return false;
            if (packets == 0 && vorbis_synthesis_idheader (&packet) == 0)
                return true; // not Vorbis: another decoder's concern
            if (vorbis_synthesis_headerin (&parse.info, &parse.comment, &packet) != 0)
                return false;
            ++packets;
        }
    }
    return true;
}
