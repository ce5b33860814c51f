#include "platform/gst_audio.h"

#include "platform/settings_store.h"
#include "platform/translation.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdlib>
#include <vector>

namespace qrv {

namespace {

std::string Setting(const char* variable, const char* key, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value) return value;
    std::string stored = SettingsStore::User().ReadText("Audio", key, "");
    return stored.empty() ? fallback : stored;
}

std::string TakeError(GError* error) {
    std::string text = error && error->message ? error->message : _("Unknown error!");
    if (error) g_error_free(error);
    return text;
}

// The first error message waiting on the pipeline's bus, or "".
std::string PendingError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text;
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (text.empty())
            text = TakeError(error);
        else if (error)
            g_error_free(error);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

GstElement* Launch(const std::string& description) {
    EnsureGstreamer();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        if (pipeline) gst_object_unref(pipeline);
        throw EAudioDeviceError(TakeError(error));
    }
    return pipeline;
}

// Brings the pipeline to state, waiting at most timeout; throws with the
// pipeline's own error text.
void ChangeState(GstElement* pipeline, GstState state, GstClockTime timeout = 10 * GST_SECOND) {
    GstStateChangeReturn result = gst_element_set_state(pipeline, state);
    if (result == GST_STATE_CHANGE_ASYNC) result = gst_element_get_state(pipeline, nullptr, nullptr, timeout);
    if (result == GST_STATE_CHANGE_FAILURE) {
        std::string text = PendingError(pipeline);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        throw EAudioDeviceError(text.empty() ? _("Unknown error!") : text);
    }
}

std::string Quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

void EnsureGstreamer() {
    static bool ready = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)ready;
}

std::string AudioSinkDescription() {
    return Setting("QUORVANE_AUDIO_SINK", "Sink", "autoaudiosink");
}
std::string AudioSourceDescription() {
    return Setting("QUORVANE_AUDIO_SOURCE", "Source", "autoaudiosrc");
}

// --- file playback ---

FilePlayback::FilePlayback(const std::string& file, bool preroll) : sink_(AudioSinkDescription()) {
    // The decoder's pad is linked here, not by the launch line: that link is
    // made once, and a decoder taking a new file makes a new pad.
    pipeline_ = Launch("filesrc name=file ! decodebin name=decoder  audioconvert name=convert ! scaletempo ! "
                       "audioconvert ! audioresample ! " +
                       sink_);
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline_), "decoder");
    g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer pipeline) {
                         GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), "convert");
                         GstPad* input = gst_element_get_static_pad(convert, "sink");
                         if (!gst_pad_is_linked(input)) gst_pad_link(pad, input);
                         gst_object_unref(input);
                         gst_object_unref(convert);
                     }),
                     pipeline_);
    gst_object_unref(decoder);
    try {
        Load(file, preroll);
    } catch (...) {
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        throw;
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    busWatch_ = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&FilePlayback::OnBusMessage), this);
    gst_object_unref(bus);
    (void)Quoted;
}

void FilePlayback::Load(const std::string& file, bool preroll) {
    Settle();
    gst_element_set_state(pipeline_, GST_STATE_READY);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "file");
    g_object_set(source, "location", file.c_str(), nullptr);
    gst_object_unref(source);
    // What the previous file left on the bus is not this one's.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
    onEnd_ = nullptr;
    ended_ = false;
    lastError_.clear();
    fresh_ = true;
    ChangeState(pipeline_, GST_STATE_PAUSED, preroll ? 10 * GST_SECOND : 0);
}

// Stopping the sink waits on the sound server (milliseconds, more on a busy
// machine): a page's next model is staged meanwhile.
void FilePlayback::Unload() {
    onEnd_ = nullptr;
    fresh_ = false;
    if (!pipeline_) return;
    Settle();
    GstElement* pipeline = pipeline_;
    settling_ = std::async(std::launch::async, [pipeline] { gst_element_set_state(pipeline, GST_STATE_READY); });
}

bool FilePlayback::Settled() const {
    return !settling_.valid() || settling_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void FilePlayback::Settle() {
    if (settling_.valid()) settling_.get();
}

FilePlayback::~FilePlayback() {
    Settle();
    if (busWatch_) g_source_remove(busWatch_);
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
}

int FilePlayback::OnBusMessage(void*, void* messagePointer, void* selfPointer) {
    auto* self = static_cast<FilePlayback*>(selfPointer);
    auto* message = static_cast<GstMessage*>(messagePointer);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_SEGMENT_DONE:
            if (!self->ended_) {
                self->ended_ = true;
                gst_element_set_state(self->pipeline_, GST_STATE_PAUSED);
                if (self->onEnd_) self->onEnd_();
            }
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            self->lastError_ = TakeError(error);
            self->ended_ = true;
            if (self->onEnd_) self->onEnd_();
            break;
        }
        default: break;
    }
    return TRUE;
}

int64_t FilePlayback::DurationMs() const {
    gint64 duration = -1;
    if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) || duration < 0) return -1;
    return duration / GST_MSECOND;
}

int64_t FilePlayback::PositionMs() const {
    gint64 position = -1;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) || position < 0) return -1;
    return position / GST_MSECOND;
}

void FilePlayback::Play(int64_t fromMs, int64_t toMs, std::function<void()> onEnd, double speed) {
    Settle();
    if (!(speed >= kMinSpeed && speed <= kMaxSpeed)) throw EAudioDeviceError(_("Unsupported playback speed"));
    if (toMs >= 0 && toMs < fromMs) throw EAudioDeviceError(_("The part ends before it starts"));
    onEnd_ = std::move(onEnd);
    ended_ = false;
    // A file just loaded played whole needs no seek, nor a wait for the sink:
    // it plays once it has prerolled, and the caller goes on meanwhile.
    const bool whole = fresh_ && fromMs <= 0 && toMs < 0 && speed == 1.0;
    fresh_ = false;
    if (whole) {
        ChangeState(pipeline_, GST_STATE_PLAYING, 0);
        return;
    }
    ChangeState(pipeline_, GST_STATE_PAUSED);
    // The end of an earlier play may still wait on the bus: drop it.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
    GstSeekFlags flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    // scaletempo follows the segment's rate: slower, the pitch kept.
    if (!gst_element_seek(pipeline_, speed, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                          static_cast<gint64>(std::max<int64_t>(0, fromMs)) * GST_MSECOND,
                          toMs >= 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                          toMs >= 0 ? static_cast<gint64>(toMs) * GST_MSECOND : GST_CLOCK_TIME_NONE))
        throw EAudioDeviceError(_("Unknown error!"));
    gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND);
    ChangeState(pipeline_, GST_STATE_PLAYING);
}

void FilePlayback::Stop() {
    Settle();
    fresh_ = false;
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_PAUSED);
}

// --- recording ---

SourceRecording::SourceRecording(int sampleRate, int channels)
    : rate_(sampleRate), channels_(channels), take_(std::make_shared<Take>()) {}

SourceRecording::~SourceRecording() {
    Stop();
}

int SourceRecording::OnNewSample(GstElement* sink, void* takePointer) {
    auto* take = static_cast<Take*>(takePointer);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard<std::mutex> lock(take->mutex);
        const auto* data = reinterpret_cast<const int16_t*>(map.data);
        size_t count = take->closed ? 0 : map.size / sizeof(int16_t);
        if (take->limitFrames >= 0) {
            size_t room = static_cast<size_t>(take->limitFrames) * take->channels;
            count = take->samples.size() >= room ? 0 : std::min(count, room - take->samples.size());
        }
        take->samples.insert(take->samples.end(), data, data + count);
        take->heard = true;
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void SourceRecording::Start(int64_t limitMs) {
    Stop();
    take_ = std::make_shared<Take>();
    take_->limitFrames = limitMs >= 0 ? limitMs * rate_ / 1000 : -1;
    take_->channels = channels_;
    std::string caps = "audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(rate_) +
                       ",channels=" + std::to_string(channels_);
    pipeline_ = Launch(AudioSourceDescription() + " ! audioconvert ! audioresample ! " + caps +
                       " ! appsink name=sink emit-signals=true sync=false");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    g_signal_connect(sink, "new-sample", G_CALLBACK(&SourceRecording::OnNewSample), take_.get());
    gst_object_unref(sink);
    // A source that cannot open says so at once; the first buffer is not
    // waited for on the caller's thread.
    try {
        ChangeState(pipeline_, GST_STATE_PLAYING, 0);
    } catch (...) {
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        throw;
    }
}

namespace {

// Pipelines on their way to NULL; the program waits for them at its end.
std::mutex closingMutex;
std::vector<std::future<void>> closing;

void LetGo(GstElement* pipeline, std::shared_ptr<void> keep) {
    std::lock_guard<std::mutex> lock(closingMutex);
    std::erase_if(closing, [](const std::future<void>& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    closing.push_back(std::async(std::launch::async, [pipeline, keep = std::move(keep)] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }));
}

}  // namespace

void SourceRecording::Stop() {
    if (!pipeline_) return;
    lastError_ = PendingError(pipeline_);
    {
        std::lock_guard<std::mutex> lock(take_->mutex);
        take_->closed = true;
    }
    // The sink may still hand over a buffer until the pipeline is down: what
    // it writes to stays alive that long.
    LetGo(pipeline_, take_);
    pipeline_ = nullptr;
}

std::vector<int16_t> SourceRecording::Samples() const {
    std::lock_guard<std::mutex> lock(take_->mutex);
    return take_->samples;
}

int64_t SourceRecording::RecordedMs() const {
    std::lock_guard<std::mutex> lock(take_->mutex);
    return channels_ > 0 ? static_cast<int64_t>(take_->samples.size() / channels_) * 1000 / rate_ : 0;
}

// --- sample output ---

SampleOutput::SampleOutput(int sampleRate, int channels) : rate_(sampleRate), channels_(channels) {
    Open();
}

SampleOutput::~SampleOutput() {
    Close();
}

void SampleOutput::Open() {
    std::string caps = "audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(rate_) +
                       ",channels=" + std::to_string(channels_);
    GstElement* pipeline = Launch("appsrc name=source format=time is-live=false caps=\"" + caps +
                                  "\" ! audioconvert ! audioresample ! " + AudioSinkDescription());
    reachedSink_ = false;
    started_ = false;
    // A sink that waits for a buffer to go to PAUSED would hang a pause that
    // comes when everything written has reached it: nothing more comes until
    // it plays again.
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    gst_iterator_foreach(
        sinks,
        [](const GValue* item, gpointer self) {
            GstElement* sink = GST_ELEMENT(g_value_get_object(item));
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "async"))
                g_object_set(sink, "async", FALSE, nullptr);
            if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
                gst_pad_add_probe(
                    pad, GST_PAD_PROBE_TYPE_BUFFER,
                    [](GstPad*, GstPadProbeInfo*, gpointer output) {
                        static_cast<SampleOutput*>(output)->reachedSink_ = true;
                        return GST_PAD_PROBE_REMOVE;
                    },
                    self, nullptr);
                gst_object_unref(pad);
            }
        },
        this);
    gst_iterator_free(sinks);
    // Opened but paused: the sink's clock starts with the first frames (Start).
    GstStateChangeReturn result = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (result == GST_STATE_CHANGE_FAILURE) {
        std::string text = PendingError(pipeline);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        throw EAudioDeviceError(text.empty() ? _("Unknown error!") : text);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pipeline_ = pipeline;
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
}

void SampleOutput::Close() {
    GstElement *pipeline = nullptr, *source = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(pipeline, pipeline_);
        std::swap(source, source_);
    }
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(pipeline);
}

void SampleOutput::Push(const int16_t* samples, int64_t frames, int64_t firstFrame) {
    gsize bytes = static_cast<gsize>(frames) * channels_ * sizeof(int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples, bytes);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(firstFrame - streamStart_), GST_SECOND,
                                                   static_cast<guint64>(rate_));
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale(static_cast<guint64>(frames), GST_SECOND, static_cast<guint64>(rate_));
    gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    if (!started_) Start(true);
}

void SampleOutput::Write(const int16_t* samples, int frames) {
    if (frames <= 0) return;
    // What the listener has not heard yet is kept for a pause, which drops
    // whatever the sink holds.
    const int64_t heard = HeardFrames();
    unheard_.erase(unheard_.begin(), unheard_.begin() + (heard - keptFrom_) * channels_);
    keptFrom_ = heard;
    unheard_.insert(unheard_.end(), samples, samples + static_cast<size_t>(frames) * channels_);
    int64_t first = written_;
    written_ += frames;
    if (closed_) return;  // played when the pause ends
    Push(samples, frames, first);
}

// A clock started before the first frames reach the sink counts the time they
// take to get there (long under load) as played: the sink then ends the sound
// that much early. So it starts once they are there, waiting for that at most
// a second.
void SampleOutput::Start(bool waitForFrames) {
    for (int waited = 0; waitForFrames && waited < 1000 && !reachedSink_; ++waited) g_usleep(1000);
    started_ = true;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

// Frames played as last asked, within what is kept.
int64_t SampleOutput::HeardFrames() const {
    return std::clamp<int64_t>(played_.load(), keptFrom_, written_);
}

int64_t SampleOutput::PlayedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_) return played_;
    // A sink between states may not answer, or answer from before a pause:
    // what has been played never goes back.
    gint64 position = -1;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0) {
        int64_t frames = streamStart_ + static_cast<int64_t>(gst_util_uint64_scale(
                                            static_cast<guint64>(position), static_cast<guint64>(rate_), GST_SECOND));
        played_ = std::max(played_.load(), std::min<int64_t>(written_, frames));
    }
    return played_;
}

void SampleOutput::Drain(int timeoutMs) {
    if (closed_) SetPaused(false);
    if (!pipeline_) return;
    gst_app_src_end_of_stream(GST_APP_SRC(source_));
    if (!started_) Start(false);  // a paused sink holds the end of the stream too
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
}

// A pause closes the stream and the resumption opens a new one with what had
// not been heard. Pausing the sink is not safe: PulseAudio's clock can read a
// wild time while the stream is corked, and as an audio clock never goes
// back, the position then stays put for good and the rest is never played.
void SampleOutput::SetPaused(bool paused) {
    if (paused) {
        if (!started_ || closed_) return;  // not yet playing: the first frames start it
        PlayedFrames();
        Close();
        closed_ = true;
        return;
    }
    if (!closed_) return;
    closed_ = false;
    try {
        Open();
    } catch (const EAudioDeviceError& error) {
        openError_ = error.what();
        return;
    }
    streamStart_ = HeardFrames();
    int64_t left = written_ - streamStart_;
    if (left > 0)
        Push(unheard_.data() + (streamStart_ - keptFrom_) * channels_, left, streamStart_);
    else
        Start(false);
}

std::string SampleOutput::ErrorText() const {
    if (!openError_.empty()) return openError_;
    std::lock_guard<std::mutex> lock(mutex_);
    return pipeline_ ? PendingError(pipeline_) : std::string();
}

}  // namespace qrv
