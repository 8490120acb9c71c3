# Loads every assistant class. No package statement: it compiles in the package of the code
# that requires it.
use Crbl::Assistant;
use Crbl::VmAssistant;
use Crbl::SolarissvmVmAssistant;
use Crbl::ClusterAssistant;
use Crbl::SunClusterAssistant;
use Crbl::MpAssistant;
use Crbl::SolarisnullMpAssistant;
use Crbl::SolarismpxioMpAssistant;
use Crbl::FsAssistant;
use Crbl::Nfs4FsAssistant;
use Crbl::UfsFsAssistant;
use Crbl::NfsFsAssistant;
use Crbl::HbaAssistant;
use Crbl::SolarishwiscsiHbaAssistant;
use Crbl::SolarisiscsiHbaAssistant;
use Crbl::OsAssistant;
use Crbl::SolarisOsAssistant;
1;
