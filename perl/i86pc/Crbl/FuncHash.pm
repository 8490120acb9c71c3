# Interim signature table of the assistant operations: the kinds, and the one operation whose
# bridge exists so far (the OS flavour's logError). The full table is generated from the
# assistant interfaces when they are built.
package FuncHash;
my ($func_hash);
$func_hash = {
  'os' => {
    'logError' => [
      {
        'name' => 'level',
        'out' => 0,
        'outind' => 0,
        'outtype' => 'int',
        'basetype' => 'int',
        'numind' => 0,
        'norelease' => 0,
        'post' => ''
      },
      {
        'name' => 'message',
        'out' => 0,
        'outind' => 0,
        'outtype' => 'const string',
        'basetype' => 'const char',
        'numind' => 1,
        'norelease' => 1,
        'post' => ''
      }
    ]
  },
  'cluster' => {},
  'vm' => {},
  'fs' => {},
  'hba' => {},
  'mp' => {}
};

sub get_func_hash {
    return $func_hash;
}

1;
