#pragma once

#include "platform/programendbound.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class QObject;

namespace core {

// Ends the program "at once", as the exit and restore paths do: leaves every
// running event loop. Tests install a recorder instead.
void end_program(int code = 0);
void set_program_end_handler(const std::function<void(int)> &handler); // nullptr: the default
int program_end_count();                                               // how often end_program ran (tests)

// Work off the screen thread that the program's end stops and waits for. The end stops the
// jobs stage by stage, in this order, and waits for each stage before the next.
enum class JobStage {
    Mailings, // they write to the database: stopped first
    Mail,     // single mails and their connections
    Transfers // FTP
};

// How long the program's end may take from when it is first asked: its waits (a screen
// wait's for the work it stops, the jobs', the mail connection's goodbye) share one deadline
// (platform::askProgramEnd).
constexpr std::chrono::milliseconds kProgramEndBound = platform::kProgramEndBound;

// A job registered with the program's end for as long as this object lives: the end
// requests its stop and waits until the object is gone; one registered once the end is
// asked is stopped at once. Whoever runs the job on a thread of their own keeps it alive
// while the job uses anything, and joins that thread.
class EndingJob {
public:
    explicit EndingJob(JobStage stage, std::stop_source stop = {});
    ~EndingJob();
    EndingJob(const EndingJob &) = delete;
    EndingJob &operator=(const EndingJob &) = delete;
    std::stop_token token() const;
    std::stop_source source() const;

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};

// Runs work on a thread of its own, registered with the program's end, which joins that
// thread: no job outlives the end. Returns the job's stop (stop, when given), for its owner
// to stop it sooner.
std::stop_source start_job(JobStage stage, std::function<void(std::stop_token)> work, std::stop_source stop = {});

// The program's end for the jobs (asking it, when nobody has): stops every one, stage by
// stage, and waits until all have ended, until the end's deadline at most; true when they did.
bool end_jobs();

// A step of the program's end on the screen thread once every job has ended (a window's
// clean-up of what it wrote to the database); dropped when context goes first.
void at_program_end(QObject *context, std::function<void()> step);

// The program's end, wherever it is entered (the application's loop has returned, a wait
// that cannot go on while the program ends): asks it, retires the default sender (its goodbye
// is said now, not after main), then end_jobs, then the steps. Entered again, it does what is
// left under the same deadline. A job still running at the deadline would use what is about
// to be destroyed: the process then ends at once, as a kill would end it (what writes to
// the database keeps a journal that the next start reads).
void finish_program_jobs();

// Runs finish_program_jobs when the application's loop has returned, and hands the senders
// the mail settings replace to a job of the end (once; the first job started does it too).
void install_program_end();

} // namespace core
