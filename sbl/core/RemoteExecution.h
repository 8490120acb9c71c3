// Running one command text on other nodes of the host's cluster through the cluster assistant's
// executeOnNode: one node after the other, each in a thread of its own only so that the caller
// can give up on it after a time-out; the run stops at the first failing node.
#ifndef SBL_CORE_REMOTEEXECUTION_H
#define SBL_CORE_REMOTEEXECUTION_H

#include <pthread.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

class Operation;

class RemoteExecution {
  public:
    // One node's run; shared between the caller and the node thread so that a node thread the
    // caller gave up on still has its state when it returns from the assistant.
    struct NodeArg {
        std::string nodeName;
        RemoteExecution* remObj = nullptr;
        int fd = -1;
        std::string output;
        int status = 0;
        bool completed = false;
        bool abandoned = false;  // the caller timed out: the thread no longer touches m_op
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    };

    // Empty command text; the operation becomes m_op (errors, output and user come from it).
    RemoteExecution(Operation* operation, bool dynamicOutput, bool printOutput);
    ~RemoteExecution();
    RemoteExecution(const RemoteExecution&) = delete;
    RemoteExecution& operator=(const RemoteExecution&) = delete;

    // Runs command on every node in order; timeoutSeconds -1 waits without limit. outputs
    // receives one text per node run: its output, or for the failing node its error text.
    // 0 when every node succeeded; the failing node's status; 63 on a time-out; 206002 when a
    // text cannot be had; 206005 when the thread support fails.
    int doRemoteExecution(const std::list<std::string>& nodes, const std::string& command,
                          const std::string& header, int timeoutSeconds,
                          std::list<std::string>& outputs);

    // The node thread's body (arg: a heap std::shared_ptr<NodeArg>, which it deletes).
    static void* startRemoteExecution(void* arg);

    // Status of a dynamic-output text as the reader takes it apart: the text before the last
    // status marker of each chunk is kept, the number after it is the status, and a chunk
    // holding a question ends the reading. Exposed for the reader's own tests.
    struct PipeReader {
        std::string collected;
        int status = 0;
        bool stoppedAtQuestion = false;
        // Digits of a status whose marker ended the previous chunk.
        bool statusPending = false;
        size_t pendingSkip = 0;
        std::string pendingDigits;
        // Takes one chunk; false once reading must stop.
        bool take(std::string chunk);
        void finish();
    };

    // The marker a node's kelvane prints before its exit status.
    static constexpr const char* kStatusMarker = "Kelvane command status:";

    static Operation* m_op;

  private:
    int initializeCommandThread();
    void destroyCommandThread(pthread_t* thread);

    std::string command;
    bool dynamicOutput;
    bool printFlag;
    pthread_attr_t attr;
    bool attrReady = false;
};

// The command text that runs kelvane with these words on a node: every word quoted for the
// shell, so a name from a listing or an argument stays one word there.
std::string remoteCommandText(const std::vector<std::string>& words);

#endif  // SBL_CORE_REMOTEEXECUTION_H
