# vantor_version_block() — filled in below.
