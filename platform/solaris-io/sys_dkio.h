// The Solaris disk controller query: the DKIOCINFO request of ioctl(2) and its answer.
//
// Written out here for a 64-bit process as the Solaris headers publish it (nothing of Solaris
// exists where this is built); the simulated host's SCSI interposer answers it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define DKIOC (0x04 << 8)
#define DKIOCINFO (DKIOC | 3)

#define DK_DEVLEN 16

// Controller types of dki_ctype the layer knows.
#define DKC_UNKNOWN 0
#define DKC_SCSI_CCS 13

struct dk_cinfo {
    char dki_cname[DK_DEVLEN];  // controller driver name, without unit number
    unsigned short dki_ctype;   // controller type, DKC_*
    unsigned short dki_flags;
    unsigned short dki_cnum;  // controller number
    unsigned int dki_addr;
    unsigned int dki_space;
    unsigned int dki_prio;
    unsigned int dki_vec;
    char dki_dname[DK_DEVLEN];  // disk driver name, without unit number
    unsigned int dki_unit;      // disk driver instance
    unsigned int dki_slave;
    unsigned short dki_partition;    // slice of the opened node
    unsigned short dki_maxtransfer;  // in 512-byte blocks
};

#ifdef __cplusplus
}
#endif
