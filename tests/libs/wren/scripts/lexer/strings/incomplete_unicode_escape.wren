System.print("\u00g1") // expect error
