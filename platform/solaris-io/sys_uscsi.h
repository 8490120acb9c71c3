// The Solaris user SCSI interface: the USCSICMD request of ioctl(2) and its command record.
//
// Solaris does not exist where this is built, so the request number, the flags and the record
// layout are written out here, as the Solaris headers publish them for a 64-bit process. The
// simulated host answers the same request through its SCSI interposer.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USCSIIOC (0x04 << 8)
#define USCSICMD (USCSIIOC | 201)

// Flags of uscsi_flags.
#define USCSI_WRITE 0x00000
#define USCSI_SILENT 0x00001
#define USCSI_DIAGNOSE 0x00002
#define USCSI_ISOLATE 0x00004
#define USCSI_READ 0x00008
#define USCSI_RESET 0x04000
#define USCSI_RQENABLE 0x10000

struct uscsi_cmd {
    int uscsi_flags;               // direction and options, USCSI_*
    short uscsi_status;            // SCSI status byte of the command
    short uscsi_timeout;           // seconds
    char* uscsi_cdb;               // command descriptor block
    char* uscsi_bufaddr;           // data of the transfer
    size_t uscsi_buflen;           // bytes of the transfer
    size_t uscsi_resid;            // bytes not transferred
    unsigned char uscsi_cdblen;    // bytes of the CDB
    unsigned char uscsi_rqlen;     // size of uscsi_rqbuf
    unsigned char uscsi_rqstatus;  // status of the request-sense command
    unsigned char uscsi_rqresid;   // sense bytes not transferred
    char* uscsi_rqbuf;             // sense data
    unsigned long uscsi_path_instance;
};

// SCSI status bytes the layer and the interposer use.
#define USCSI_STATUS_GOOD 0x00
#define USCSI_STATUS_CHECK 0x02
#define USCSI_STATUS_RESERVATION_CONFLICT 0x18

#ifdef __cplusplus
}
#endif
