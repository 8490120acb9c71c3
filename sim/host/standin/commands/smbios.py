"""smbios: the system-information structure, with the profile's hardware UUID."""

import uuid


def run(ctx):
    if ctx.args:
        return ctx.not_simulated()
    p = ctx.profile()
    hw_uuid = p.get("uuid") or str(uuid.uuid5(uuid.NAMESPACE_DNS, str(p.get("hostname", "host"))))
    guest = bool(p.get("virtual_guest"))
    maker = "VMware, Inc." if guest else "Simulated Systems"
    product = "VMware Virtual Platform" if guest else "SIM-X86"
    ctx.out("ID    SIZE TYPE\n"
            "0     54   SMB_TYPE_BIOS (BIOS information)\n\n"
            "  Vendor: %s\n  Version String: 6.00\n  Release Date: 07/02/2015\n\n"
            "ID    SIZE TYPE\n"
            "1     114  SMB_TYPE_SYSTEM (system information)\n\n"
            "  Manufacturer: %s\n  Product: %s\n  Version: None\n  Serial Number: SIM-%s\n\n"
            "  UUID: %s\n  Wake-Up Event: 0x6 (power switch)\n"
            % (maker, maker, product, hw_uuid.split("-")[0], hw_uuid))
    return 0
